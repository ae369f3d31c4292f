/*
 * tryStart marks the guard busy and notifies the handler; the returned token's destructor calls
 * finish to undo both.
 */
#include "workspace/runguard.h"

RunGuard::Run::~Run()
{
    // A moved-from token holds null and ends nothing, so only its last owner ends the run.
    if (m_guard)
        m_guard->finish();
}

std::optional<RunGuard::Run> RunGuard::tryStart(ThumbnailBox box)
{
    if (m_busy)
        return std::nullopt;
    m_busy = true;
    m_box = box;
    if (m_onChange)
        m_onChange(true);
    return Run(this);
}

void RunGuard::finish()
{
    m_busy = false;
    if (m_onChange)
        m_onChange(false);
}
