// Starts tried again without a modal box.
#include "app/startretry.h"

#include "runtime/escape.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <utility>

CStartRetry::CStartRetry(QWidget& owner, std::function<void()> press)
    : m_owner(owner), m_press(std::move(press)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(START_RETRY_MS);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_bOn)
            m_press();
    });
}

void CStartRetry::ShowError(const std::string& text) {
    const bool newText = text != m_lastText;
    m_lastText = text;
    if (newText) {
        // Started unattended (log-in, a script): the reason also goes where a journal keeps
        // it, once per new reason, not once per try.
        std::string line = text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        std::fprintf(stderr, "norvak-monitor: %s; trying again every %d s\n",
                     EscapeControls(line).c_str(), START_RETRY_MS / 1000);
    }
    const QString message = QString::fromStdString(text);
    if (m_pBox != nullptr) {
        if (m_pBox->text() != message)
            m_pBox->setText(message);
        return;
    }
    // One the user closed stays closed while the reason stays the same.
    if (!newText)
        return;
    auto* box = new QMessageBox(QMessageBox::NoIcon, QCoreApplication::applicationName(), message,
                                QMessageBox::Ok, &m_owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A modal box would hold the tries and the stop signals until somebody presses OK.
    box->setWindowModality(Qt::NonModal);
    m_pBox = box;
    box->show();
}

void CStartRetry::OnRunStarted(const CMonitorRecord& /*rec*/) {
    m_bOn = false;
    m_timer.stop();
    if (m_pBox != nullptr)
        m_pBox->close();
}

void CStartRetry::OnStartFailed(ModuleStatus /*status*/, const std::string& /*message*/) {
    if (m_bOn)
        m_timer.start();
}

QMessageBox* CStartRetry::Box() const {
    return m_pBox;
}
