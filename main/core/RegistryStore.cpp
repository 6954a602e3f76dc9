#include "RegistryStore.h"

ERegistryError::ERegistryError(RegError kind, const std::string& message)
    : std::runtime_error(message), m_kind(kind) {}
