/*
 * Hands the message to std::runtime_error and keeps the kind, file and error number.
 */
#include "RegistryStore.h"

ERegistryError::ERegistryError(RegError kind, const std::string& message, std::string file,
                               int errorNumber)
    : std::runtime_error(message), m_kind(kind), m_file(std::move(file)),
      m_errorNumber(errorNumber) {}
