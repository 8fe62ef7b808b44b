#pragma once

#include "streaming/control/StreamDestination.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace olvo {

// The page of the destination sheet on which one destination is edited: its
// name, server URL and stream key. It changes only its own copy; "Save"
// (enabled only while URL and key make an rtmp:// or rtmps:// ingest
// address) hands the copy and the key as typed to the sheet, and "Delete
// destination" asks first. The key is read from the keyring when the page
// is made, shown masked until the user reveals it, and never written by the
// page itself.
class DestinationEditor : public QWidget {
    Q_OBJECT

public:
    struct Options {
        // Stored destinations can be deleted; a new one shows no delete section.
        bool canDelete = false;
    };

    DestinationEditor(StreamDestination destination, Options options, QWidget* parent = nullptr);

    StreamDestination destination() const;
    QString key() const;

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* urlField() const { return m_url; }
    QLineEdit* keyField() const { return m_key; }
    QToolButton* revealButton() const { return m_reveal; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* deleteButton() const { return m_delete; } // null without the delete section
    // The amber warning under the server URL, and its sentence.
    QWidget* invalidMessage() const { return m_invalid; }
    QLabel* invalidText() const { return m_invalidText; }
    // What an empty field still needs before Save can be used, under it
    // (hidden while the field has text).
    QLabel* urlNeeded() const { return m_urlNeeded; }
    QLabel* keyNeeded() const { return m_keyNeeded; }
    // The amber warning under the stream key when it holds only blanks.
    QWidget* blankKeyMessage() const { return m_blankKey; }
    QLabel* blankKeyText() const { return m_blankKeyText; }
    QLabel* errorMessage() const { return m_error; }
    bool revealsKey() const;
    // The open delete confirmation, if any.
    QMessageBox* deleteConfirmation() const { return m_confirm; }

    // While the destination takes part in the running stream it cannot be
    // deleted: the button is disabled and says why.
    void setDeleteBlocked(bool blocked);
    // A sentence for the user (a keyring failure), or none.
    void showError(const QString& text);

    static QString urlHint(StreamDestination::Platform platform);
    static QString blockedDeleteTip();
    static QString blankKeySentence();

signals:
    void saveRequested(const olvo::StreamDestination& destination, const QString& key);
    void deleteRequested(const olvo::StreamDestination& destination);
    void backRequested();

private:
    void validate();
    void confirmDelete();

    StreamDestination m_destination;
    bool m_deleteBlocked = false;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_key = nullptr;
    QToolButton* m_reveal = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_delete = nullptr;
    QWidget* m_invalid = nullptr;
    QLabel* m_invalidText = nullptr;
    QLabel* m_urlNeeded = nullptr;
    QLabel* m_keyNeeded = nullptr;
    QWidget* m_blankKey = nullptr;
    QLabel* m_blankKeyText = nullptr;
    QLabel* m_error = nullptr;
    // Guarded: the box is our child and goes while this editor is half destroyed.
    QPointer<QMessageBox> m_confirm;
};

} // namespace olvo
