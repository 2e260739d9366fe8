#pragma once
// A drop zone for files and folders. It takes local file URLs only
// ("text/uri-list"), in the order dragged, refuses a drag that started in
// the zone itself and a drop that carries no local file, and tells its
// delegate the paths of each accepted drop. The bordered form shows a rounded
// border, indented from its edges, while a drag hovers over it.
// Main thread.

#include <QPointer>
#include <QStringList>
#include <QWidget>

class OPXBorderedView;
class OPXDraggingDestinationView;
class QMimeData;

class OPXDraggingDestinationViewDelegate {
public:
    virtual ~OPXDraggingDestinationViewDelegate() = default;
    virtual void draggingDestinationViewDidReceivePaths(OPXDraggingDestinationView *view,
                                                        const QStringList &paths) = 0;
};

class OPXDraggingDestinationView : public QWidget {
    Q_OBJECT
public:
    explicit OPXDraggingDestinationView(QWidget *parent = nullptr);

    // Not owned.
    void setDelegate(OPXDraggingDestinationViewDelegate *delegate) { m_delegate = delegate; }
    OPXDraggingDestinationViewDelegate *delegate() const { return m_delegate; }

    // The paths of the last accepted drop.
    QStringList paths() const { return m_paths; }

    void registerForDragging();
    void unregisterForDragging();
    bool isRegisteredForDragging() const { return acceptDrops(); }

    // The local file paths of a drag's data, in order; other entries skipped.
    static QStringList pathsFromMimeData(const QMimeData *data);
    // Reads the data into paths(); true when some path was found.
    bool readFromMimeData(const QMimeData *data);

    // False for a drag that started in the zone itself (or inside it).
    bool acceptsDragFrom(const QObject *source) const;

    virtual void setHighlighted(bool highlighted) { Q_UNUSED(highlighted); }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void notifyDelegate();

    OPXDraggingDestinationViewDelegate *m_delegate = nullptr;
    QStringList m_paths;
};

class OPXBorderedDraggingDestinationView : public OPXDraggingDestinationView {
    Q_OBJECT
public:
    explicit OPXBorderedDraggingDestinationView(QWidget *parent = nullptr);

    OPXBorderedView *borderView() const { return m_borderView; }
    double borderIndent() const { return m_borderIndent; }
    void setBorderIndent(double indent);
    QColor borderColor() const;
    void setBorderColor(const QColor &color);
    double borderWidth() const;
    void setBorderWidth(double width);
    double cornerRadius() const;
    void setCornerRadius(double radius);

    void setHighlighted(bool highlighted) override;
    bool isHighlighted() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBorder();

    OPXBorderedView *m_borderView;
    double m_borderIndent = 0;
};
