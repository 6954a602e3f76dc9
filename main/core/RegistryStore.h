#pragma once

#include "CoreError.h"

#include <cstdint>
#include <string>

// Every failure of a registry operation is a kelvane::CoreError of kind NotFound, WrongType,
// NoKey or Io; an Io error names the file or key it concerns and carries the system's code.

// Value types, numbered as the Windows registry numbers them.
enum RegType : std::uint32_t {
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
};

// The registry of the current user, one open key at a time. Key paths are relative to the
// current user's root and use "\" as separator ("Software\Maker\Product\1.0\Options").
class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    // Opens the key at path, creating it and the keys above it when canCreate is set.
    // A key that cannot be opened gives false, never an error.
    virtual bool openKey(const std::string& path, bool canCreate) = 0;
    virtual void closeKey() = 0;

    // A missing text value reads as empty text; a value of a non-text type is WrongType.
    // Expandable text is returned as stored, without expansion.
    virtual std::string readString(const std::string& name) = 0;
    // A missing value is NotFound; anything but a 32-bit integer is WrongType.
    virtual std::int32_t readInteger(const std::string& name) = 0;

    // Writes replace any value of the same name, whatever its type.
    virtual void writeString(const std::string& name, const std::string& value) = 0;
    virtual void writeInteger(const std::string& name, std::int32_t value) = 0;

    // Makes the writes since the last flush durable. A backend whose writes are durable at once
    // does nothing here.
    virtual void flush() = 0;

    // Why no key can be opened at all (the backing store exists but could not be read), with
    // the store's name; empty when keys can be opened.
    virtual std::string openError() const { return {}; }
};
