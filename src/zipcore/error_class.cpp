/*
 * Sorts a caught exception into a class and number by its dynamic type, so a derived exception
 * counts as its family.
 */
#include "zipcore/error_class.h"

#include "platform/exceptions.h"
#include "zipcore/exceptions.h"

namespace kelvane {

TKzErrorInfo ClassifyError(const std::exception& error) {
    if (const auto* kz = dynamic_cast<const EKzException*>(&error)) {
        return {TKzErrorClass::ZipLibrary, kz->ErrorCode()};
    }
    if (const auto* os = dynamic_cast<const EOSError*>(&error)) return {TKzErrorClass::InOutError, os->ErrorCode()};
    if (dynamic_cast<const EFilerError*>(&error) != nullptr) return {TKzErrorClass::FilerError, 0};
    if (dynamic_cast<const EFCreateError*>(&error) != nullptr) return {TKzErrorClass::CreateError, 0};
    if (dynamic_cast<const EFOpenError*>(&error) != nullptr) return {TKzErrorClass::OpenError, 0};
    // ECreateFolderError derives directly from Exception, so it ends up here as Other with code 0.
    return {TKzErrorClass::Other, 0};
}

}  // namespace kelvane
