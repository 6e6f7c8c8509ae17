// The simulated producer's test control, for tests of every layer: the producer file that
// the SDK loads is opened once more with dlopen, which reaches the same instance, so the
// control functions change the world the SDK sees.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "simulation/sim_control.h"

namespace simulation::testing {

class SimProducer {
public:
    static SimProducer& Get()
    {
        static SimProducer producer;
        return producer;
    }

    // The control function `name` as the pointer type F of sim_control.h; throws when the
    // producer does not export it.
    template <class F>
    F Function(const char* name) const
    {
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) {
            throw std::runtime_error(std::string("no ") + name + " in " + Path());
        }
        return reinterpret_cast<F>(symbol);
    }

    // Calls the control function `name` of pointer type F with the arguments.
    template <class F, class... Args>
    auto Call(const char* name, Args&&... args) const
    {
        return Function<F>(name)(std::forward<Args>(args)...);
    }

    static const char* Path() { return LUMEYARD_SIM_CTI; }

    SimProducer(const SimProducer&) = delete;
    SimProducer& operator=(const SimProducer&) = delete;

private:
    SimProducer() : handle_(dlopen(LUMEYARD_SIM_CTI, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr) {
            const char* error = dlerror();
            throw std::runtime_error(error != nullptr ? error : "cannot open the simulated producer");
        }
    }
    void* handle_;
};

}  // namespace simulation::testing
