/*
 * Checks the exception classes one by one: which handlers catch them and what becomes of their
 * text. The typed suite runs both tests for each class in the list. The tuple of tags supplies the
 * same fifteen classes as handlers, so a new class has to be added in both places.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

#include "kestrel/core/Exceptions.h"

namespace {

using namespace kestrel::core;

// Carries a type as a plain value, so the tuple can list the classes without creating exceptions.
template <class T>
struct Tag {
    using type = T;
};

const auto kAllClasses =
    std::make_tuple(Tag<AbortedException>{}, Tag<BadAccessException>{}, Tag<BadAllocException>{},
                    Tag<CTILoadingException>{}, Tag<InternalErrorException>{}, Tag<InvalidAddressException>{},
                    Tag<InvalidArgumentException>{}, Tag<InvalidCastException>{}, Tag<InvalidInstanceException>{},
                    Tag<NotAvailableException>{}, Tag<NotFoundException>{}, Tag<NotImplementedException>{},
                    Tag<NotInitializedException>{}, Tag<OutOfRangeException>{}, Tag<TimeoutException>{});

// Throws one type and tells whether a handler for the other catches it, by being the same class or
// a base of it.
template <class Thrown, class Handler>
bool CaughtAs()
{
    try {
        throw Thrown("x");
    } catch (const Handler&) {
        return true;
    } catch (...) {
        return false;
    }
}

template <class T>
class ExceptionClassTest : public ::testing::Test {
};

using Classes =
    ::testing::Types<AbortedException, BadAccessException, BadAllocException, CTILoadingException,
                     InternalErrorException, InvalidAddressException, InvalidArgumentException, InvalidCastException,
                     InvalidInstanceException, NotAvailableException, NotFoundException, NotImplementedException,
                     NotInitializedException, OutOfRangeException, TimeoutException>;
TYPED_TEST_SUITE(ExceptionClassTest, Classes);

TYPED_TEST(ExceptionClassTest, IsCaughtByTheFamilyAndTheStandardBasesButByNoSibling)
{
    EXPECT_TRUE((CaughtAs<TypeParam, Exception>()));
    EXPECT_TRUE((CaughtAs<TypeParam, std::runtime_error>()));
    EXPECT_TRUE((CaughtAs<TypeParam, std::exception>()));
    EXPECT_FALSE((CaughtAs<TypeParam, std::logic_error>()));
    EXPECT_FALSE((CaughtAs<TypeParam, std::bad_alloc>()));

    int handlers = 0;
    // Unpacks the tuple and adds 1 for each class whose handler matches. A result of 2 would mean
    // that one class derives from another.
    std::apply([&](auto... tag) { ((handlers += CaughtAs<TypeParam, typename decltype(tag)::type>() ? 1 : 0), ...); },
               kAllClasses);
    EXPECT_EQ(handlers, 1) << "only its own class among the fifteen catches it";
}

TYPED_TEST(ExceptionClassTest, KeepsItsOwnCopyOfTheText)
{
    std::string text = "Error-Code: 3 (KESTREL_RETURN_CODE_ABORTED) | Error-Description: stop";
    const TypeParam fromString(text);
    const TypeParam fromCString(text.c_str());
    // Overwrites the source at the same length, so an exception that merely pointed into it would
    // now show hashes.
    text.assign(text.size(), '#');
    const TypeParam copy = fromString;
    EXPECT_STREQ(fromString.what(), "Error-Code: 3 (KESTREL_RETURN_CODE_ABORTED) | Error-Description: stop");
    EXPECT_STREQ(fromCString.what(), fromString.what());
    EXPECT_STREQ(copy.what(), fromString.what());
    // A null text must become an empty one, since what() has to return a usable string.
    EXPECT_STREQ(TypeParam(static_cast<const char*>(nullptr)).what(), "");
}

}  // namespace
