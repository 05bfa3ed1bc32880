// What every window interface on Qt's event loop shares: its timers and the wait loop's
// dispatch.
#pragma once

#include <QObject>

#include <map>

// The monitor's timer ids on Qt timers of one object.
class CQtWindowTimers {
public:
    explicit CQtWindowTimers(QObject& owner);

    // Starts timer `id` every `ms`, replacing a running one with the same id.
    void Set(unsigned id, unsigned ms);
    // Stops timer `id`; an id that is not running is ignored.
    void Kill(unsigned id);
    // True, with the monitor's id, when `qtTimerId` is one of these timers.
    bool Find(int qtTimerId, unsigned& id) const;

private:
    QObject& m_owner;
    // Monitor timer id -> Qt timer id.
    std::map<unsigned, int> m_timers;
};

// Delivers the posted and waiting events, in a bounded number of passes.
void QtDispatchWaitingEvents();
