// One batch of image saves on the pool thread: encoded one at a time, written through the
// batch's writer, each image let go once it is done.
#pragma once

#include <QQueue>
#include <atomic>
#include <memory>

#include "windows/SaveImageUseCase.h"

namespace imagebatch {

struct Batch {
    // The pool thread's once the batch runs.
    QQueue<SaveImageUseCase::SaveTask> tasks;
    SaveImageUseCase::FileWriter write;
    // The GUI thread's word that the tasks not begun are given up.
    std::atomic<bool> cancel{false};
    // Tasks done, written or not.
    std::atomic<int> done{0};
    std::shared_ptr<std::atomic<qint64>> heldBytes;
};

// Writes the tasks in order. A disk without room stops the batch: the tasks behind are failed
// unencoded, with that reason.
SaveImageUseCase::BatchResult writeAll(std::shared_ptr<Batch> batch);

// Through the one safe write. Without `replace` the file is put in place only while nothing holds
// its name, and fails with the system's text for EEXIST otherwise.
SaveImageUseCase::Written writeFile(const QString& fileName, const QByteArray& content, bool replace);

}  // namespace imagebatch
