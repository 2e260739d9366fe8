#pragma once
// The folder part of a Quick Cleanup preferences pane: a title, a one-column
// table of folder paths (not editable) and add / remove buttons. The remove
// button is enabled exactly when a row is selected. The view only shows and
// reports; its owner changes the list. Main thread.

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

class OPXSearchFoldersView : public QWidget {
    Q_OBJECT
public:
    explicit OPXSearchFoldersView(const QString &title, QWidget *parent = nullptr);

    void setFolders(const QStringList &folders);
    QStringList folders() const;
    // Selects the row (clears the selection for a row out of range).
    void selectRow(int row);
    int selectedRow() const;

    QTableWidget *tableView() const { return m_table; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    QLabel *titleLabel() const { return m_title; }

    // Shows the folder chooser (a directory panel starting at the file-system
    // root, as a window-modal sheet) and calls `chosen` with the path, or not
    // at all when the user cancels. Tests replace the chooser.
    using FolderChooser = std::function<void(QWidget *parent, std::function<void(const QString &path)> chosen)>;
    static void setFolderChooser(FolderChooser chooser);
    static void chooseFolder(QWidget *parent, std::function<void(const QString &path)> chosen);
    // Shows a folder-validation failure as a window-modal warning. Tests
    // replace it.
    using ErrorPresenter = std::function<void(QWidget *parent, const QString &message, const QString &reason)>;
    static void setErrorPresenter(ErrorPresenter presenter);
    static void presentError(QWidget *parent, const QString &message, const QString &reason);

signals:
    void addRequested();
    void removeRequested(int row);

private:
    void setEnabledStateOfRemoveButton();

    QLabel *m_title = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
};
