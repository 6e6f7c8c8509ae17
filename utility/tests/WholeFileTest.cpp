#include <gtest/gtest.h>

#include "crumbix/SafeFile.h"
#include "crumbix/WholeFile.h"
#include "testing/FileTargets.h"

namespace {

const std::string kContent = "what the program writes now\nover two lines\n";

TEST(WholeFile, EveryKindOfTargetIsWrittenByItsRules)
{
    testsupport::ExpectEveryTargetKindWritten([](const std::string& path, std::string* wrote) {
        *wrote = kContent;
        crumbix::WholeFile file(path);
        if (file.open() && file.write(wrote->data(), wrote->size()) && file.commit()) {
            return std::string();
        }
        return file.reason();
    });
}

TEST(SafeFile, EveryKindOfTargetIsWrittenByTheRulesOfWholeFile)
{
    testsupport::ExpectEveryTargetKindWritten([](const std::string& path, std::string* wrote) {
        *wrote = kContent;
        crumbix::SafeFile file(QString::fromStdString(path));
        if (file.open()) {
            file.device().write(wrote->data(), static_cast<qint64>(wrote->size()));
            if (file.commit()) {
                return std::string();
            }
        }
        return file.errorString().toStdString();
    });
}

}  // namespace
