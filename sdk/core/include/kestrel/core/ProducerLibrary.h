// A loaded producer library (GenTL producer file) and the descriptor of its system.
#pragma once

#include <memory>
#include <string>

#include "kestrel/core/InitOnce.h"
#include "kestrel/core/Module.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class SystemDescriptor;
class System;

class ProducerLibrary : public InitOnce, public std::enable_shared_from_this<ProducerLibrary> {
public:
    // Unloads the producer in the library.
    ~ProducerLibrary() override;

    std::string Key() const;
    // Initialised first.
    std::shared_ptr<kestrel::core::SystemDescriptor> SystemDescriptor();

protected:
    explicit ProducerLibrary(KESTREL_PRODUCER_LIBRARY handle);
    void Initialize() override;

private:
    KESTREL_PRODUCER_LIBRARY handle_;
    std::shared_ptr<kestrel::core::SystemDescriptor> systemDescriptor_;
    std::string key_;
};

class SystemDescriptor : public ModuleDescriptor {
public:
    ~SystemDescriptor() override;

    std::string Key() const;
    // The system's parent is the producer library, as the descriptor's.
    std::shared_ptr<System> OpenSystem();

    KESTREL_MODULE_DESCRIPTOR ModuleDescriptorHandle() override;

protected:
    SystemDescriptor(KESTREL_SYSTEM_DESCRIPTOR handle, std::weak_ptr<ProducerLibrary> parent);

private:
    KESTREL_SYSTEM_DESCRIPTOR handle_;
    std::weak_ptr<ProducerLibrary> parent_;
    std::weak_ptr<System> openedSystem_;
    std::string key_;
};

}  // namespace kestrel::core
