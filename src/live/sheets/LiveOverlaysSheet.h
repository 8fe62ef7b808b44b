#pragma once

#include "live/chatviews/ChatWidgetEditorSheet.h"
#include "streaming/control/LiveOverlaySettings.h"
#include "streaming/control/StreamDestination.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace olvo {

class DestinationStore;

// Chooses the overlays of a live stream (the mic meter only the user sees,
// the live chat burned into the stream) and, while the live chat is on,
// opens the chat widget's look and sets the chat source of the selected
// destination: a Twitch channel, or a YouTube API key and live video id.
// Every change is applied as it is made. The channel and the video id are
// saved at every keystroke; the API key, a secret kept only in the keyring,
// is written once the typing pauses (and at once when the sheet closes or
// the selection moves on), so that the keyring is not asked at every key.
class LiveOverlaysSheet : public QDialog {
    Q_OBJECT

public:
    struct SettingsBinding {
        std::function<LiveOverlaySettings()> get;
        std::function<void(const LiveOverlaySettings&)> set;
    };

    // How long the API key field must rest before the key is written.
    static constexpr int keyWritePauseMs = 700;

    LiveOverlaysSheet(SettingsBinding overlaySettings, ChatWidgetEditorSheet::Binding chatStyle,
                      DestinationStore& destinations, QWidget* parent = nullptr);
    // Writes an API key still waiting for its pause.
    ~LiveOverlaysSheet() override;

    // The texts of an overlay row.
    struct OverlayRow {
        LiveOverlayKind kind;
        const char* symbol;
        const char* title;
        const char* subtitle;
    };
    static const std::vector<OverlayRow>& overlayRows();

    // Whether the chat widget's editor is shown over the sheet.
    bool editsChatStyle() const { return m_editor != nullptr; }
    ChatWidgetEditorSheet* chatEditor() const { return m_editor; }
    // Whether an API key waits for the typing to pause.
    bool hasPendingKey() const { return m_pendingKey.has_value(); }

    // What tests and screenshots reach.
    QCheckBox* overlayToggle(LiveOverlayKind kind) const;
    QWidget* appearanceSection() const { return m_appearance; }
    QPushButton* appearanceButton() const { return m_appearanceButton; }
    QWidget* chatSourceSection() const { return m_chatSource; }
    QLabel* chatSourceHeader() const { return m_chatHeader; }
    QLabel* chatSourceFooter() const { return m_chatFooter; }
    QLineEdit* twitchField() const { return m_twitch; }
    QLineEdit* apiKeyField() const { return m_apiKey; }
    QLineEdit* videoIDField() const { return m_videoID; }
    QWidget* chatNoteSection() const { return m_noteSection; }
    QLabel* chatNote() const { return m_note; }
    // A key the keyring did not take, said under the fields.
    QLabel* keyErrorText() const { return m_keyError; }
    QPushButton* doneButton() const { return m_done; }

public slots:
    void refresh();
    void done(int result) override;

private:
    QWidget* makeOverlaysSection();
    QWidget* makeAppearanceSection();
    QWidget* makeChatSourceSection();
    QLineEdit* makeField(const QString& placeholder, QWidget* parent);
    void editField(QString StreamDestination::*field, const QString& text);
    void writePendingKey();
    void upsert(const StreamDestination& destination);
    std::optional<StreamDestination> stored(const QUuid& id) const;

    SettingsBinding m_settings;
    ChatWidgetEditorSheet::Binding m_chatStyle;
    DestinationStore& m_store;
    QPointer<ChatWidgetEditorSheet> m_editor;

    struct PendingKey {
        QUuid destination;
        QString key;
    };
    std::optional<PendingKey> m_pendingKey;
    QTimer m_keyPause;

    std::map<LiveOverlayKind, QCheckBox*> m_toggles;
    QWidget* m_appearance = nullptr;
    QPushButton* m_appearanceButton = nullptr;
    QWidget* m_chatSource = nullptr;
    QLabel* m_chatHeader = nullptr;
    QLabel* m_chatFooter = nullptr;
    QWidget* m_twitchRow = nullptr;
    QWidget* m_youtubeRows = nullptr;
    QLineEdit* m_twitch = nullptr;
    QLineEdit* m_apiKey = nullptr;
    QLineEdit* m_videoID = nullptr;
    QLabel* m_keyError = nullptr;
    QWidget* m_noteSection = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_done = nullptr;
};

} // namespace olvo
