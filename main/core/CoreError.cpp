/*
 * Builds the core's errors and their texts. onFile composes the message through DescribeFileError
 * and keeps file and code beside it, so callers need not parse the text.
 */
#include "CoreError.h"

namespace kelvane {

CoreError::CoreError(Kind kind, const std::string& message, std::string subject,
                     std::error_code code)
    : std::runtime_error(message), m_kind(kind), m_subject(std::move(subject)), m_code(code) {}

CoreError CoreError::onFile(Kind kind, std::string_view what, const std::string& file,
                            std::error_code code) {
    return CoreError(kind, DescribeFileError(what, file, code), file, code);
}

CoreError CoreError::onFile(Kind kind, std::string_view what, const std::string& file,
                            int errorNumber) {
    return onFile(kind, what, file, ErrnoCode(errorNumber));
}

int CoreError::errorNumber() const noexcept {
    // An empty code gives 0 too, as a default error_code belongs to the system category.
    return m_code.category() == std::generic_category() ? m_code.value() : 0;
}

std::error_code ErrnoCode(int errorNumber) {
    // Zero yields the default code, which tests false, so DescribeFileError adds no reason.
    return errorNumber == 0 ? std::error_code()
                            : std::error_code(errorNumber, std::generic_category());
}

std::error_code WindowsCode(unsigned long code) {
    return std::error_code(static_cast<int>(code), std::system_category());
}

std::string DescribeFileError(std::string_view what, const std::string& file,
                              std::error_code code) {
    std::string text(what);
    text += ' ';
    text += file;
    // Without a code the text ends after the file name, with no dangling colon.
    if (code) {
        text += ": ";
        // The generic category's text is strerror's.
        text += code.message();
    }
    return text;
}

} // namespace kelvane
