// Camera settings files loaded onto the simulated colour camera through the property tree's
// use case, as a user loads a file someone handed them: every file ends its job, and the
// job's outcome reaches the GUI thread. Slow per input: the load runs as the program runs it.
//
// LUMEYARD_FUZZ_STORE_SEED=<path> stores the camera's settings there through the same use
// case and ends, so that the seed follows the file format the store writes.
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "LoadStoreCameraSettingsUseCase.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/DeviceManager.h"
#include "simulation/SimProducer.h"

namespace {

constexpr int kJobBoundMs = 20000;
const char* const kColourCamera = "QVR24050001";

// Answers every file dialog with one path.
class FixedFile : public SettingsFileDialogs {
public:
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return path;
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return path;
    }
    // A refused or partly applied file is an answer, not a finding: no modal box to wait on.
    void showError(QWidget*, const QString&, const QString&) override {}
    void showNote(QWidget*, const QString&, const QString&) override {}
    void showProgress(QDialog*) override {}
    void hideProgress(QDialog*) override {}
    QString path;
};

struct World {
    static QApplication* createApplication()
    {
        static int argc = 1;
        static char name[] = "camera_settings_load_fuzz";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }

    World()
    {
        char pattern[] = "/tmp/lumeyard-fuzz-gentl-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        setenv("GENICAM_GENTL64_PATH", pattern, 1);
        kestrel::Library::Initialize();
        simulation::testing::SimProducer::Get().Call<PSimCtl_Reset>("SimCtl_Reset");
        manager = std::make_shared<liblumeyard::CameraManager>();
        manager->deviceManager().update(500);
        for (const auto& descriptor : manager->deviceManager().snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == kColourCamera) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        if (key.isEmpty() || !manager->addCamera(key)) {
            std::abort();
        }
        manager->selectCamera(key);
        useCase = std::make_unique<LoadStoreCameraSettingsUseCase>(&parent);
        auto fixed = std::make_unique<FixedFile>();
        dialogs = fixed.get();
        useCase->setDialogs(std::move(fixed));
        useCase->setCameraManager(manager);
        waitForJob();
    }

    // Every job ends; one that does not within the bound is a finding.
    void waitForJob()
    {
        if (!useCase->isRunning()) {
            return;
        }
        QEventLoop loop;
        QObject::connect(useCase.get(), &LoadStoreCameraSettingsUseCase::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(kJobBoundMs, &loop, [] { std::abort(); });
        loop.exec();
    }

    void run(void (LoadStoreCameraSettingsUseCase::*request)(), const QString& path)
    {
        dialogs->path = path;
        (useCase.get()->*request)();
        waitForJob();
        // The feature refreshes the job set off end here: one still running when the process
        // ends would meet the toolkit's static objects already gone.
        QThreadPool::globalInstance()->waitForDone(kJobBoundMs);
    }

    // First, before the widget below.
    QApplication* app = createApplication();
    std::shared_ptr<liblumeyard::CameraManager> manager;
    QString key;
    QWidget parent;
    std::unique_ptr<LoadStoreCameraSettingsUseCase> useCase;
    FixedFile* dialogs = nullptr;
    QTemporaryDir folder;
};

World& world()
{
    // Never destroyed: the SDK outlives the last input.
    static World* w = [] {
        auto* created = new World;
        // The camera goes at the end as the main window removes it at quit: at once, with the
        // last load's change notices possibly still queued.
        std::atexit([] {
            w->manager->removeAllCameras();
            QThreadPool::globalInstance()->waitForDone(kJobBoundMs);
        });
        return created;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seed = getenv("LUMEYARD_FUZZ_STORE_SEED")) {
        world().run(&LoadStoreCameraSettingsUseCase::saveCameraSettings, QString::fromLocal8Bit(seed));
        std::_Exit(QFile::exists(QString::fromLocal8Bit(seed)) ? 0 : 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    const QString path = w.folder.filePath(QStringLiteral("input") + LoadStoreCameraSettingsUseCase::kSuffix);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::abort();
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    w.run(&LoadStoreCameraSettingsUseCase::loadCameraSettings, path);
    return 0;
}
