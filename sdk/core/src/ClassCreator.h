// Creation of binding objects whose constructors are protected: the creator derives from
// the class, adds nothing and only forwards its arguments, so that one allocation holds
// the object and its reference counts and shared-from-this is filled.
#pragma once

#include <memory>
#include <utility>

namespace kestrel::core {
namespace {

template <class T>
class ClassCreator : public T {
public:
    template <class... Args>
    explicit ClassCreator(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }
};

template <class T, class... Args>
std::shared_ptr<T> Create(Args&&... args)
{
    return std::make_shared<ClassCreator<T>>(std::forward<Args>(args)...);
}

}  // namespace
}  // namespace kestrel::core
