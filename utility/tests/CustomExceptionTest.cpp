#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crumbix/CustomException.h"
#include "crumbix/DebugOutput.h"
#include "libtarn/backend/FormatTableRow.h"

namespace {

using crumbix::CustomException;
using crumbix::CustomModuleException;
using crumbix::StatusCode;

// Captures the debug output for the lifetime of the fixture.
class DebugCapture {
public:
    DebugCapture()
    {
        previous_ = crumbix::debug::SetSink([this](const std::string& text) { rows.push_back(text); });
    }
    ~DebugCapture() { crumbix::debug::SetSink(std::move(previous_)); }

    std::vector<std::string> rows;

private:
    crumbix::debug::Sink previous_;
};

template <typename Tag>
CustomModuleException Make(StatusCode status, const std::string& location, const std::string& text)
{
    return crumbix::MakeModuleException<Tag>(status, location, text);
}

TEST(MakeModuleException, BuildsTheMessageAndDebugRowOfEachModule)
{
    using Factory = CustomModuleException (*)(StatusCode, const std::string&, const std::string&);
    const struct {
        Factory make;
        std::uint16_t id;
        StatusCode status;
        const char* text;
        const char* what;
        const char* debugRow;  // nullptr: no debug output
    } cases[] = {
        {&Make<liblumeyard::Modules::Camera>, 2001, StatusCode::NoData, "no data",
         "error: type=NoData[-1008], module_id=2001, txt=no data", nullptr},
        {&Make<kestrel_common::Modules::ImageAcquisition>, 2005, StatusCode::AccessDenied, "busy",
         "error: type=AccessDenied[-1005], module_id=2005, txt=busy", nullptr},
        {&Make<kestrel_common::Modules::NodeMap>, 2014, StatusCode::InvalidParameter, "",
         "error: type=InvalidParameter[-1009], module_id=2014, txt=", nullptr},
        {&Make<crumbix::Modules::Default>, 3000, static_cast<StatusCode>(42), "odd",
         "error: type=Unknown[42], module_id=3000, txt=odd", nullptr},
        {&Make<libtarn::Modules::Backend>, 10002, StatusCode::NotAvailable, "Persistent ip not supported!",
         "error: type=NotAvailable[-1014], module_id=10002, txt=Persistent ip not supported!",
         "|X| libwox_Backend      | Exception (status=NotAvailable[-1014], location=here()@7, "
         "txt=Persistent ip not supported!)\n"},
    };
    for (const auto& c : cases) {
        DebugCapture capture;
        const CustomModuleException e = c.make(c.status, "here()@7", c.text);
        EXPECT_STREQ(e.what(), c.what);
        EXPECT_EQ(e.ModuleId(), c.id);
        EXPECT_EQ(e.Status(), c.status);
        EXPECT_EQ(e.Location(), "here()@7");
        EXPECT_EQ(e.Text(), c.text);
        if (c.debugRow) {
            ASSERT_EQ(capture.rows.size(), 1u) << c.what;
            EXPECT_EQ(capture.rows[0], c.debugRow);
        } else {
            EXPECT_TRUE(capture.rows.empty()) << c.what;
        }
    }
}

TEST(CustomModuleException, KeepsItsTextAndStatusWhenCaughtAsABase)
{
    const auto thrown = crumbix::MakeModuleException<crumbix::Modules::Default>(StatusCode::Timeout, "a()@1", "t");
    const std::string expected = "error: type=Timeout[-1011], module_id=3000, txt=t";
    try {
        throw thrown;
    } catch (const CustomException& e) {
        EXPECT_EQ(e.what(), expected);
        EXPECT_EQ(e.Status(), StatusCode::Timeout);
    }
    try {
        throw thrown;
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), expected);
    }
    // The location never shows in what().
    const auto elsewhere = crumbix::MakeModuleException<crumbix::Modules::Default>(StatusCode::Timeout, "b()@99", "t");
    EXPECT_STREQ(elsewhere.what(), thrown.what());

    const CustomModuleException copy = thrown;
    EXPECT_EQ(copy.what(), expected);
    EXPECT_EQ(copy.Location(), "a()@1");
}

TEST(CustomException, PutsTheTextRightAfterTheStatus)
{
    const CustomException e(StatusCode::Io, " broken");
    EXPECT_STREQ(e.what(), "error: type=Io[-1010] broken");
    EXPECT_EQ(e.Status(), StatusCode::Io);
}

TEST(MakeLocation, JoinsNameAndLine)
{
    EXPECT_EQ(crumbix::MakeLocation("ns::Class::Method", 65), "ns::Class::Method()@65");
}

TEST(FormatTableRow, PadsTheChannelAndIndents)
{
    using libtarn::backend::FormatTableRow;
    EXPECT_EQ(FormatTableRow("text", "libwox_Backend", 0), "|X| libwox_Backend      | text\n");
    EXPECT_EQ(FormatTableRow("t", "ch", 2), "|X| ch                  |         t\n");
    EXPECT_EQ(FormatTableRow("t", "a_channel_longer_than_twenty", 0), "|X| a_channel_longer_than_twenty| t\n");
    EXPECT_EQ(FormatTableRow("", "", 0), "|X|                     | \n");
}

}  // namespace
