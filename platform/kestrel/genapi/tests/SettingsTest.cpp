#include "FixtureCamera.h"
#include "testing/FileTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace kestrel_genapi::test {
namespace {

// A settings file as Store frames it.
std::string Framed(const std::string& lines)
{
    return "# Lumeyard camera settings\n" + lines + "# end of camera settings\n";
}

class Settings : public FixtureCamera {
protected:
    void SetGains(const std::vector<double>& gains)
    {
        const char* selectors[] = {"All", "Red", "Green", "Blue"};
        for (size_t k = 0; k < gains.size(); ++k) {
            map->SetEntryBySymbolic(N("GainSelector"), selectors[k]);
            map->SetFloat(N("Gain"), gains[k]);
        }
    }

    std::vector<double> Gains()
    {
        std::vector<double> out;
        for (uint64_t k = 0; k < 4; ++k)
            out.push_back(port->Get<double>(0x100 + 8 * k));
        return out;
    }
};

TEST_F(Settings, StoreChangeLoadRestoresEveryValue)
{
    map->SetInteger(N("Width"), 512);
    map->SetInteger(N("OffsetX"), 1536);
    map->SetInteger(N("Height"), 1000);
    map->SetInteger(N("OffsetY"), 500);
    map->SetFloat(N("ExposureTime"), 1234.56789012345);
    map->SetEntryBySymbolic(N("PixelFormat"), "BayerRG8");
    map->SetBoolean(N("ReverseX"), true);
    map->SetString(N("DeviceUserID"), "tab\there\\");
    SetGains({1.25, 2.5, 3.75, 5.0});
    map->SetEntryBySymbolic(N("GainSelector"), "Green");

    std::stringstream file;
    map->Store(file);
    const std::string text = file.str();
    // Storing visits every selector value but leaves the selector where it was.
    EXPECT_EQ(map->EntrySymbolic(*map->CurrentEntry(N("GainSelector"))), "Green");

    // Every value changed, in the directions that make a naive order fail.
    map->SetInteger(N("OffsetX"), 0);
    map->SetInteger(N("Width"), 2048);
    map->SetInteger(N("OffsetY"), 0);
    map->SetInteger(N("Height"), 1536);
    map->SetFloat(N("ExposureTime"), 10);
    map->SetEntryBySymbolic(N("PixelFormat"), "Mono16");
    map->SetBoolean(N("ReverseX"), false);
    map->SetString(N("DeviceUserID"), "");
    SetGains({0, 0, 0, 0});

    std::istringstream in(text);
    const auto failures = map->Load(in).failures;
    for (const auto& f : failures)
        ADD_FAILURE() << "line " << f.line << " " << f.feature << ": " << f.reason;
    EXPECT_EQ(map->GetInteger(N("Width")), 512);
    EXPECT_EQ(map->GetInteger(N("OffsetX")), 1536);
    EXPECT_EQ(map->GetInteger(N("Height")), 1000);
    EXPECT_EQ(map->GetInteger(N("OffsetY")), 500);
    EXPECT_EQ(map->GetFloat(N("ExposureTime")), 1234.56789012345);
    EXPECT_EQ(map->EntrySymbolic(*map->CurrentEntry(N("PixelFormat"))), "BayerRG8");
    EXPECT_TRUE(map->GetBoolean(N("ReverseX")));
    EXPECT_EQ(map->GetString(N("DeviceUserID")), "tab\there\\");
    EXPECT_EQ(Gains(), (std::vector<double>{1.25, 2.5, 3.75, 5.0}));
    EXPECT_EQ(map->EntrySymbolic(*map->CurrentEntry(N("GainSelector"))), "Green");
}

TEST_F(Settings, LoadSettlesValuesThatBoundEachOther)
{
    map->SetInteger(N("Height"), 1000);
    map->SetInteger(N("OffsetY"), 500);
    std::stringstream file;
    map->Store(file);
    // Height 1000 does not fit beside OffsetY 1400 until the offset is loaded.
    map->SetInteger(N("Height"), 100);
    map->SetInteger(N("OffsetY"), 1400);
    EXPECT_TRUE(map->Load(file).failures.empty());
    EXPECT_EQ(map->GetInteger(N("Height")), 1000);
    EXPECT_EQ(map->GetInteger(N("OffsetY")), 500);
}

TEST_F(Settings, FileLayout)
{
    SetGains({1, 2, 3, 4});
    std::stringstream file;
    map->Store(file);
    std::vector<std::string> names;
    std::string line;
    std::vector<std::string> all;
    while (std::getline(file, line)) {
        all.push_back(line);
        if (!line.empty() && line[0] != '#')
            names.push_back(line.substr(0, line.find('\t')));
    }
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "# Lumeyard camera settings");
    EXPECT_EQ(all.back(), "# end of camera settings");
    auto position = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // The category lists the offsets first; sizes are stored before them, whether the size only
    // bounds the offset (Width) or both bound each other (Height).
    EXPECT_LT(position("Width"), position("OffsetX"));
    EXPECT_LT(position("Height"), position("OffsetY"));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Gain"), 4);
    EXPECT_EQ(std::count(names.begin(), names.end(), "GainSelector"), 5);
    EXPECT_EQ(names.back() == "GainSelector" || position("GainSelector") < position("ExposureTime"), true);
    // Read-only, unstreamable and non-value nodes are not stored.
    for (const char* absent :
         {"DeviceTemperature", "PayloadSize", "TLParamsLocked", "AcquisitionStart", "TestRegister"})
        EXPECT_EQ(position(absent), static_cast<std::ptrdiff_t>(names.size())) << absent;
}

TEST_F(Settings, LoadReportsWhatItCannotSetAndAppliesTheRest)
{
    map->SetInteger(N("TLParamsLocked"), 1);
    std::istringstream in(
        Framed("NoSuchFeature\t1\n"
               "Width\t512\n"  // locked
               "Height\t100\n"
               "Gain\t99\n"            // out of range
               "ExposureTime\tfast\n"  // not a number
               "line without a tab\n"
               "DeviceUserID\tbad\\escape\n"
               "ReverseX\t1\r\n"));
    const auto failures = map->Load(in).failures;
    std::set<std::string> failed;
    for (const auto& f : failures)
        failed.insert(f.feature + "@" + std::to_string(f.line));
    EXPECT_EQ(failed, (std::set<std::string>{"NoSuchFeature@2", "Width@3", "Gain@5", "ExposureTime@6",
                                             "line without a tab@7", "DeviceUserID@8"}));
    EXPECT_EQ(map->GetInteger(N("Height")), 100);
    EXPECT_TRUE(map->GetBoolean(N("ReverseX")));
    EXPECT_EQ(map->GetInteger(N("Width")), 1024);
}

// What Store wrote, but not whole, or no settings file at all: nothing of it is applied.
TEST_F(Settings, AFileThatIsNotWholeIsRefusedAndAppliesNothing)
{
    map->SetInteger(N("Width"), 512);
    map->SetInteger(N("Height"), 100);
    SetGains({1, 2, 3, 4});
    std::stringstream stored;
    map->Store(stored);
    const std::string text = stored.str();
    map->SetInteger(N("Width"), 1024);
    map->SetInteger(N("Height"), 768);
    SetGains({0, 0, 0, 0});
    // Cut after the selector walk began: the lines before it would apply, the rest would not.
    const size_t walk = text.find("GainSelector\tRed\n");
    ASSERT_NE(walk, std::string::npos);
    const size_t afterWalkLine = walk + std::string("GainSelector\tRed\n").size();
    struct Row {
        const char* what;
        std::string text;
        const char* reason;
    };
    for (const Row& row : {
             Row{"empty", "", "is not a camera settings file"},
             Row{"header only", "# Lumeyard camera settings\n", "is cut off"},
             Row{"no header", "Width\t640\nHeight\t480\n# end of camera settings\n", "is not a camera settings file"},
             Row{"another header", "# some other file\nWidth\t640\n# end of camera settings\n",
                 "is not a camera settings file"},
             Row{"cut after a line", text.substr(0, afterWalkLine), "is cut off"},
             Row{"cut inside a line", text.substr(0, afterWalkLine + 3), "is cut off"},
             Row{"cut inside the closing line", text.substr(0, text.size() - 5), "is cut off"},
             Row{"more after the closing line", text + "Width\t640\n", "goes on after its closing line"},
         }) {
        SCOPED_TRACE(row.what);
        TakeReported();
        std::istringstream in(row.text);
        try {
            map->Load(in, "'x.cset'");
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.Code(), ErrorCode::InvalidArgument);
            EXPECT_NE(std::string(e.what()).find("'x.cset' " + std::string(row.reason)), std::string::npos) << e.what();
        }
        EXPECT_EQ(map->GetInteger(N("Width")), 1024);
        EXPECT_EQ(map->GetInteger(N("Height")), 768);
        EXPECT_EQ(Gains(), (std::vector<double>{0, 0, 0, 0}));
        EXPECT_EQ(map->EntrySymbolic(*map->CurrentEntry(N("GainSelector"))), "Blue");
        EXPECT_TRUE(TakeReported().empty());
    }
    // The closing line may lack its own line end: that is no cut.
    std::istringstream whole(text.substr(0, text.size() - 1));
    EXPECT_TRUE(map->Load(whole).failures.empty());
    EXPECT_EQ(map->GetInteger(N("Width")), 512);
}

// A file changes only what Store writes: the streamable features and their selectors.
TEST_F(Settings, LinesOfFeaturesThatAreNotSettingsAreRefused)
{
    std::istringstream in(Framed("TLParamsLocked\t1\nDeviceTemperature\t20\nWidth\t512\nAcquisitionStart\t1\n"));
    const auto failures = map->Load(in).failures;
    std::set<std::string> failed;
    for (const auto& f : failures)
        failed.insert(f.feature + "@" + std::to_string(f.line));
    EXPECT_EQ(failed, (std::set<std::string>{"TLParamsLocked@2", "DeviceTemperature@3", "AcquisitionStart@5"}));
    EXPECT_EQ(map->GetInteger(N("TLParamsLocked")), 0);
    EXPECT_EQ(map->GetInteger(N("Width")), 512);
}

// A selector entry this camera lacks: the values of its block belong to no entry here.
TEST_F(Settings, TheBlockOfASelectorThatFailedIsSkippedAndReported)
{
    SetGains({9, 9, 9, 9});
    std::istringstream in(
        Framed("GainSelector\tRed\nGain\t2.5\n"
               "GainSelector\tAnalogRed\nGain\t7\n"
               "GainSelector\tBlue\nGain\t4\n"
               "GainSelector\tAll\n"));
    const auto failures = map->Load(in).failures;
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].line, 4u);
    EXPECT_EQ(failures[0].feature, "GainSelector");
    EXPECT_EQ(failures[1].line, 5u);
    EXPECT_EQ(failures[1].feature, "Gain");
    EXPECT_NE(failures[1].reason.find("'GainSelector' could not be set on line 4"), std::string::npos)
        << failures[1].reason;
    EXPECT_EQ(Gains(), (std::vector<double>{9, 2.5, 9, 4}));
    EXPECT_EQ(map->EntrySymbolic(*map->CurrentEntry(N("GainSelector"))), "All");
}

TEST_F(Settings, StoreReportsOnlyRealChanges)
{
    std::vector<std::string> reported;
    map->SetChangeListener([&](const std::vector<NodeMap::Change>& changed) {
        for (const auto& change : changed)
            reported.push_back(map->Name(change.node));
    });
    SetGains({1, 2, 3, 4});
    reported.clear();
    std::stringstream file;
    map->Store(file);
    EXPECT_TRUE(reported.empty()) << reported.front();
}

// A store whose walk undoes the change of a watched selector but leaves changes pending for
// nodes first seen during the walk: the selector must still be heard when it changes later.
TEST_F(Settings, EveryNodeAStoreWalkedIsReportedWhenItChangesAfterwards)
{
    std::set<std::string> reported;
    map->SetChangeListener([&](const std::vector<NodeMap::Change>& changed) {
        for (const auto& change : changed)
            reported.insert(map->Name(change.node));
    });
    // Watched alone, as a change callback on the selector does.
    map->Watch(N("GainSelector"));
    for (uint64_t k = 0; k < 4; ++k)
        port->Put<double>(0x100 + 8 * k, 1.5 + static_cast<double>(k));
    std::stringstream file;
    map->Store(file);
    for (const char* selector : {"Red", "Blue", "All"}) {
        reported.clear();
        map->SetEntryBySymbolic(N("GainSelector"), selector);
        EXPECT_EQ(reported.count("GainSelector"), 1u) << selector;
        reported.clear();
        map->SetFloat(N("Gain"), 7.0);
        EXPECT_EQ(reported.count("Gain"), 1u) << selector;
        map->SetFloat(N("Gain"), 1.0);
    }
}

TEST_F(Settings, FilesAreReplacedWholeOrNotAtAll)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("genapi-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "camera.cset").string();
    map->SetInteger(N("Width"), 512);
    map->StoreToFile(path);
    map->SetInteger(N("Width"), 1024);
    EXPECT_TRUE(map->LoadFromFile(path).failures.empty());
    EXPECT_EQ(map->GetInteger(N("Width")), 512);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));

    try {
        map->StoreToFile((dir / "missing" / "camera.cset").string());
        ADD_FAILURE() << "store into a missing folder succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::Io);
    }
    try {
        map->LoadFromFile((dir / "absent.cset").string());
        ADD_FAILURE() << "load of a missing file succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::Io);
    }
    std::filesystem::remove_all(dir);
}

// A sparse file of more than the bound: refused on its size, before anything of it is read.
TEST_F(Settings, AFileLargerThanAnySettingsFileIsRefusedUnread)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("genapi-huge-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "huge.cset").string();
    std::ofstream(path) << "# Lumeyard camera settings\n";
    std::filesystem::resize_file(path, NodeMap::kMaxSettingsFileBytes + 1);
    try {
        map->LoadFromFile(path);
        ADD_FAILURE() << "a file larger than the bound was loaded";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::InvalidArgument);
        EXPECT_NE(std::string(e.what()).find("more than the 67108864 of the largest one"), std::string::npos)
            << e.what();
    }
    std::filesystem::remove_all(dir);
}

TEST_F(Settings, EveryKindOfTargetIsWrittenByTheRulesOfEveryFile)
{
    testsupport::ExpectEveryTargetKindWritten([&](const std::string& path, std::string* wrote) {
        std::ostringstream text;
        map->Store(text);
        *wrote = text.str();
        try {
            map->StoreToFile(path);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string();
    });
}

// Reads the module refuses leave their values out as before; reads the link loses end the
// store, and the load, with the link's reason, and the file on disk stays as it was.
TEST_F(Settings, ALostLinkEndsAStoreOrLoadWhereARefusalLeavesValuesOut)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("genapi-link-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                      std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "camera.cset").string();
    map->StoreToFile(path);
    std::ifstream before(path);
    const std::string good((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    ASSERT_NE(good.find("Width\t"), std::string::npos);

    port->FailReads(true);
    std::ostringstream refused;
    map->Store(refused);
    EXPECT_EQ(refused.str().find("Width\t"), std::string::npos) << refused.str();

    port->FailReads(true, "the cable was pulled");
    try {
        map->StoreToFile(path);
        ADD_FAILURE() << "a store over a lost link succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.Code(), ErrorCode::Io);
        EXPECT_NE(std::string(e.what()).find("the cable was pulled"), std::string::npos) << e.what();
    }
    std::ifstream after(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), good);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    try {
        map->LoadFromFile(path);
        ADD_FAILURE() << "a load over a lost link succeeded";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("the cable was pulled"), std::string::npos) << e.what();
    }
    port->FailReads(false);
    std::filesystem::remove_all(dir);
}

// The link drops at every moment of a store. Where the walk had GainSelector on another
// entry, the failure says which; once the module answers again the selector is back on the
// entry it had before the next write or read, so that neither lands on the walk's entry.
TEST_F(Settings, ASelectorALostStoreMovedIsPutBackOnceTheModuleAnswers)
{
    SetGains({1.0, 2.0, 3.0, 4.0});
    map->SetEntryBySymbolic(N("GainSelector"), "All");
    std::set<std::string> leftOn;
    for (bool byWrite : {true, false}) {
        bool stored = false;
        for (long accesses = 0; !stored && accesses < 1000; ++accesses) {
            SCOPED_TRACE(std::to_string(accesses) + (byWrite ? " accesses, then a write" : " accesses, then a read"));
            port->LoseLinkAfter(accesses);
            std::ostringstream out;
            std::string failure;
            try {
                map->Store(out);
                stored = true;
            } catch (const Error& e) {
                failure = e.what();
            }
            port->LoseLinkAfter(-1);
            for (const char* entry : {"Red", "Green", "Blue"}) {
                if (failure.find("'GainSelector' was left on '" + std::string(entry) + "' instead of 'All'") !=
                    std::string::npos)
                    leftOn.insert(entry);
            }
            if (byWrite) {
                map->SetFloat(N("Gain"), 7.0);
                EXPECT_EQ(port->Get<double>(0x100), 7.0);
                map->SetFloat(N("Gain"), 1.0);
            } else {
                EXPECT_EQ(map->GetFloat(N("Gain")), 1.0) << failure;
            }
            EXPECT_EQ(port->Get<uint32_t>(0x040), 0u) << failure;
            EXPECT_EQ(map->EntrySymbolic(*map->CurrentEntry(N("GainSelector"))), "All") << failure;
        }
        EXPECT_TRUE(stored);
    }
    EXPECT_EQ(leftOn, (std::set<std::string>{"Red", "Green", "Blue"}));
    EXPECT_EQ(Gains(), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

// The link drops while a store has GainSelector on Red, and comes back while the put-back's
// write is on its way: the module answers, yet did not take that write. Writing an entry
// again does no harm, so only a module that refuses the second write too keeps the walk's
// entry, and the put-back is not tried again at every access.
TEST_F(Settings, APutBackWriteLostAsTheModuleReturnsIsWrittenAgain)
{
    constexpr long kEveryWrite = 1000000;
    struct Row {
        long failedWrites;
        const char* entry;
        double gain;
    };
    SetGains({1.0, 2.0, 3.0, 4.0});
    for (const Row& row : {Row{1, "All", 1.0}, Row{kEveryWrite, "Red", 2.0}}) {
        SCOPED_TRACE(row.failedWrites);
        map->SetEntryBySymbolic(N("GainSelector"), "All");
        std::string failure;
        for (long accesses = 0; failure.find("'GainSelector' was left on 'Red'") == std::string::npos; ++accesses) {
            ASSERT_LT(accesses, 1000) << "no store was lost with GainSelector on Red";
            port->LoseLinkAfter(accesses);
            std::ostringstream out;
            try {
                map->Store(out);
            } catch (const Error& e) {
                failure = e.what();
            }
            port->LoseLinkAfter(-1);
            if (failure.find("'GainSelector' was left on 'Red'") == std::string::npos)
                map->SetEntryBySymbolic(N("GainSelector"), "All");
        }
        port->FailWrites(row.failedWrites);
        EXPECT_EQ(map->GetFloat(N("Gain")), row.gain) << failure;
        EXPECT_EQ(map->EntrySymbolic(*map->CurrentEntry(N("GainSelector"))), row.entry);
        port->FailWrites(0);
        EXPECT_EQ(map->EntrySymbolic(*map->CurrentEntry(N("GainSelector"))), row.entry);
    }
}

}  // namespace
}  // namespace kestrel_genapi::test
