// The window interface's controls kept in memory: texts by control id, the two buttons'
// states and captions. The benchmarks' and the tests' windows build on it; it leaves the
// message box, the timers, the sleep and the dispatch to them.
#pragma once

#include "app/window.h"

#include <map>
#include <string>

class CMemoryWindow : public CMonitorWindow {
public:
    std::map<int, std::string> m_texts;
    std::map<int, bool> m_enabled = {{IDOK, true}, {IDC_ACTIVE, true}};
    std::map<int, std::string> m_captions = {{IDOK, "Exit"}, {IDC_ACTIVE, "Active"}};
    std::map<int, std::string> m_labels;

    // The text last set for control `id` ("" before any).
    std::string GetControlText(int id) override { return m_texts[id]; }
    // Keeps `text` as control `id`'s.
    void SetControlText(int id, const std::string& text) override { m_texts[id] = text; }
    // Nothing has the focus without a screen.
    void FocusControl(int /*id*/) override {}
    // The label set for control `id` ("" before any).
    std::string ControlLabel(int id) override { return m_labels[id]; }
    // Keeps the button's state.
    void EnableButton(int id, bool enable) override { m_enabled[id] = enable; }
    // Keeps the button's caption.
    void SetButtonText(int id, const std::string& text) override { m_captions[id] = text; }
};
