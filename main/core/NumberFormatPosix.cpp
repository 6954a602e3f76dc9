// The thousands separator on POSIX: LC_NUMERIC from the environment.
#include "NumberFormat.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace kelvane {

std::string ThousandsSeparator() {
    std::string sep;
    // An LC_NUMERIC locale from the environment, queried on its own so that
    // the process-wide locale (which printf and strtod use) stays as it is.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
        if (const char* s = nl_langinfo_l(THOUSEP, loc))
            sep = s;
        freelocale(loc);
    }
    return sep.empty() ? std::string(",") : sep;
}

} // namespace kelvane
