#pragma once
// Re-entry guard of the long runs. A run that works through the list (import, rename, undo,
// export, upload, rebuild) pumps events once per record, so a menu command, a drop or a timer tick
// could start a second command inside the first and change the list under its loop. While a run
// holds the guard, every command that changes Pics, the folder or the files refuses quietly;
// paging, scrolling and looking stay live.
//
//     auto run = guard.tryStart();
//     if (!run) return;        // another run is in progress
//
// The window listens to busyChanged to disable the menu items and buttons of such commands.
#include <functional>
#include <optional>

class RunGuard
{
public:
    class Run
    {
    public:
        Run(Run &&other) noexcept : m_guard(other.m_guard) { other.m_guard = nullptr; }
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
        Run &operator=(Run &&) = delete;
        ~Run();

    private:
        friend class RunGuard;
        explicit Run(RunGuard *guard) : m_guard(guard) {}
        RunGuard *m_guard;
    };

    // Whether the run reads the thumbnail box (ThumbW, ThumbH, ThumbCaption) that the
    // thumbnail-size dialog sets: only then does the dialog wait for the run to end.
    enum class ThumbnailBox { Read, Unused };
    // A token holding the guard until it is destroyed; nothing while another run holds it.
    [[nodiscard]] std::optional<Run> tryStart(ThumbnailBox box = ThumbnailBox::Read);
    bool busy() const { return m_busy; }
    // The run in progress reads the thumbnail box (false when no run is in progress).
    bool readsThumbnailBox() const { return m_busy && m_box == ThumbnailBox::Read; }
    // Called with true when a run starts and false when it ends.
    void setBusyChangedHandler(std::function<void(bool)> handler) { m_onChange = std::move(handler); }

private:
    void finish();

    bool m_busy = false;
    ThumbnailBox m_box = ThumbnailBox::Read;
    std::function<void(bool)> m_onChange;
};
