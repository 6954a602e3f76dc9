// The one error the core reports: what failed, the file, settings key or command it concerns,
// and the system's error code.
//
// A failure of the core that its caller must hear of is thrown as a CoreError, and the window
// catches it where it calls in. Answers that are no failure keep their plain form: a settings
// key that does not exist opens as false, a line that names no file parses as Other.
// The code is errno in the generic category, or a Windows error code in the system category
// where a Windows call failed with no errno that fits; empty when no system call failed.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvane {

class CoreError : public std::runtime_error {
public:
    enum class Kind {
        NotFound,     // a settings value does not exist
        WrongType,    // a settings value exists with another type
        NoKey,        // no settings key is open
        Io,           // the settings store could not be read or written
        CannotCreate, // a file cannot be created or replaced: nothing was touched
        WriteFailed,  // writing a file failed: it is as it was, unless it was written in place
        CannotStart,  // a program cannot be started
    };

    CoreError(Kind kind, const std::string& message, std::string subject = {},
              std::error_code code = {});
    // A failure on file, described as DescribeFileError describes it.
    static CoreError onFile(Kind kind, std::string_view what, const std::string& file,
                            std::error_code code);
    static CoreError onFile(Kind kind, std::string_view what, const std::string& file,
                            int errorNumber);

    Kind kind() const noexcept { return m_kind; }
    // The file, settings key or command line the failure concerns; may be empty.
    const std::string& subject() const noexcept { return m_subject; }
    const std::error_code& code() const noexcept { return m_code; }
    // The errno of the failure; 0 when it is none (no system call failed, or a Windows code).
    int errorNumber() const noexcept;

private:
    Kind m_kind;
    std::string m_subject;
    std::error_code m_code;
};

// errorNumber as an error code of the generic category (empty for 0).
std::error_code ErrnoCode(int errorNumber);
// A Windows error code (GetLastError, a registry call's result) in the system category.
std::error_code WindowsCode(unsigned long code);

// "what file: reason", the form every file error of the core is described in; no reason for
// an empty code.
std::string DescribeFileError(std::string_view what, const std::string& file, std::error_code code);

} // namespace kelvane
