/*
 * Loads the camera library from the program folder once, binds the simulated cameras' entry points
 * to the function-pointer fields and turns call journaling on, so a test can read back each later
 * call the library records. The single instance comes from get(), and its first call does the
 * load. That call throws std::runtime_error when the library or any symbol is missing. Journal()
 * copies the journal out, journalCount() counts its lines by prefix, and pumpUntil() runs the Qt
 * event loop while a test waits on the simulator.
 */
#pragma once
// The simulated cameras' control interface, reached the way tests reach it: dlsym on the camera
// library the kit loads from the program folder.
#include "base/Folders.h"
#include "platform/sdk/SimCam.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <dlfcn.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace qzl::test {

struct SimCamControl
{
    SimCam_Reset_t Reset = nullptr;
    SimCam_PressButton_t PressButton = nullptr;
    SimCam_ChangeSetting_t ChangeSetting = nullptr;
    SimCam_GetSetting_t GetSetting = nullptr;
    SimCam_RaiseEvent_t RaiseEvent = nullptr;
    SimCam_Unplug_t Unplug = nullptr;
    SimCam_SetFault_t SetFault = nullptr;
    SimCam_ClearFaults_t ClearFaults = nullptr;
    SimCam_Journal_t JournalFn = nullptr;
    SimCam_ClearJournal_t ClearJournal = nullptr;
    SimCam_PendingItems_t PendingItems = nullptr;
    SimCam_LiveObjects_t LiveObjects = nullptr;

    // A function-local static: if the constructor throws, no instance is kept, and the next call
    // tries the load again.
    static SimCamControl &get()
    {
        static SimCamControl c;
        return c;
    }

    // The first call, with a null buffer, only asks for the size n. The resize treats the last of
    // the n bytes as a terminator and drops it, so n = 5 gives 4 characters and n = 0 gives an
    // empty string.
    std::string Journal() const
    {
        const size_t n = JournalFn(nullptr, 0);
        std::string s(n, '\0');
        JournalFn(s.data(), n);
        s.resize(n ? n - 1 : 0);
        return s;
    }

private:
    SimCamControl()
    {
        const QString path = programPath(QStringLiteral("libCDSDK.so"));
        // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than on a
        // later call.
        void *h = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h)
            throw std::runtime_error(::dlerror());
        auto sym = [h](const char *name) {
            void *p = ::dlsym(h, name);
            if (!p)
                throw std::runtime_error(std::string("missing ") + name);
            return p;
        };
        Reset = reinterpret_cast<SimCam_Reset_t>(sym("SimCam_Reset"));
        PressButton = reinterpret_cast<SimCam_PressButton_t>(sym("SimCam_PressButton"));
        ChangeSetting = reinterpret_cast<SimCam_ChangeSetting_t>(sym("SimCam_ChangeSetting"));
        GetSetting = reinterpret_cast<SimCam_GetSetting_t>(sym("SimCam_GetSetting"));
        RaiseEvent = reinterpret_cast<SimCam_RaiseEvent_t>(sym("SimCam_RaiseEvent"));
        Unplug = reinterpret_cast<SimCam_Unplug_t>(sym("SimCam_Unplug"));
        SetFault = reinterpret_cast<SimCam_SetFault_t>(sym("SimCam_SetFault"));
        ClearFaults = reinterpret_cast<SimCam_ClearFaults_t>(sym("SimCam_ClearFaults"));
        JournalFn = reinterpret_cast<SimCam_Journal_t>(sym("SimCam_Journal"));
        ClearJournal = reinterpret_cast<SimCam_ClearJournal_t>(sym("SimCam_ClearJournal"));
        PendingItems = reinterpret_cast<SimCam_PendingItems_t>(sym("SimCam_PendingItems"));
        LiveObjects = reinterpret_cast<SimCam_LiveObjects_t>(sym("SimCam_LiveObjects"));
        // The tests read the calls made; the core journals them only when asked.
        reinterpret_cast<SimCam_KeepJournal_t>(sym("SimCam_KeepJournal"))(1);
    }
};

// Lines of the call journal that start with the text.
inline int journalCount(const std::string &journal, const std::string &start)
{
    // A trailing newline adds no empty line, because the loop stops once pos reaches the end. For
    // example, "A x\nB\nA y" with start "A" counts 2, the last line counting without a newline.
    int n = 0;
    std::size_t pos = 0;
    while (pos < journal.size()) {
        const std::size_t end = journal.find('\n', pos);
        const std::string line =
            journal.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // rfind from position 0 can only match at the start, so this is a prefix test, and an
        // empty start matches every line.
        if (line.rfind(start, 0) == 0)
            ++n;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return n;
}

// Runs the event loop until the condition holds or the time is up; true when it held.
inline bool pumpUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    // The condition is tested before any waiting, so one that already holds returns true at once;
    // each round pumps events for at most 5 ms, so the timeout can be passed by about one round.
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace qzl::test
