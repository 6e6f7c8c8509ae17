#pragma once

#include <ostream>
#include <sstream>

namespace libtarn::io {

// Where the back-end writes its progress: Trace() takes trace lines, Info() progress and
// results; the other streams are for callers that want more channels.
class IOutput {
public:
    virtual ~IOutput() = default;
    virtual std::ostream& Trace() = 0;
    virtual std::ostream& Info() = 0;
    virtual std::ostream& Warning() = 0;
    virtual std::ostream& Error() = 0;
    virtual std::ostream& Debug() = 0;
    virtual std::ostream& Verbose() = 0;
};

}  // namespace libtarn::io

// The application's sink: every line goes into one string stream that nobody reads.
class DummyCmdOut : public libtarn::io::IOutput {
public:
    std::ostream& Trace() override { return sink_; }
    std::ostream& Info() override { return sink_; }
    std::ostream& Warning() override { return sink_; }
    std::ostream& Error() override { return sink_; }
    std::ostream& Debug() override { return sink_; }
    std::ostream& Verbose() override { return sink_; }

private:
    std::ostringstream sink_;
};
