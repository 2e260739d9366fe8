#include "QVDuplicateItem.h"

QVDuplicateItem::QVDuplicateItem()
{
    OPXQuickCleanupItem::setCheckState(Unchecked);
}

void QVDuplicateItem::setFile(std::shared_ptr<const FileNames> names, const FileNames::Key &file)
{
    m_names = std::move(names);
    m_file = file;
}

void QVDuplicateItem::setFileOf(const QVDuplicateItem &other)
{
    if (other.m_names) {
        setFile(other.m_names, other.m_file);
        return;
    }
    m_names.reset();
    setURL(other.URL());
    setName(other.name());
}

QUrl QVDuplicateItem::URL() const
{
    return m_names ? QUrl::fromLocalFile(m_names->path(m_file)) : OPXQuickCleanupItem::URL();
}

QString QVDuplicateItem::name() const
{
    return m_names ? m_names->name(m_file) : OPXQuickCleanupItem::name();
}

std::optional<tw::ListedEntry> QVDuplicateItem::removalEntry() const
{
    if (m_isParent || !m_names)
        return std::nullopt;
    return tw::ListedEntry{m_names->path(m_file), identity, 0};
}

void QVDuplicateItem::setCheckState(qint64 state)
{
    if (state == m_state)
        return;
    if (m_isParent) {
        if (state == Checked) {
            if (allChildAreChecked()) {
                m_state = Checked;
            } else {
                m_state = Unchecked;
                if (!allChildAreUnchecked())
                    uncheckAllChildren();
            }
        } else if (state == Mixed) {
            m_state = Mixed;
            if (allChildAreUnchecked())
                checkChildrenExceptFirst();
        } else {
            m_state = Unchecked;
            if (!allChildAreUnchecked())
                uncheckAllChildren();
        }
        // Members asking back on the way may have moved the head; the rules
        // above give the final state.
        if (state == Mixed)
            m_state = Mixed;
        else if (state != Checked || !allChildAreChecked())
            m_state = Unchecked;
        return;
    }
    m_state = (state == Checked || state == Mixed) ? Checked : Unchecked;
    if (const Ptr head = parent()) {
        if (m_state == Checked)
            head->setCheckState(parentHasCheckedAllItems() ? Checked : Mixed);
        else
            head->setCheckState(parentHasUncheckedAllItems() ? Unchecked : Mixed);
    }
}

void QVDuplicateItem::setChildObjects(const List &children)
{
    const Ptr self = shared_from_this();
    for (const Ptr &child : children)
        child->m_parent = self;
    m_children = children;
}

void QVDuplicateItem::addChild(const Ptr &child)
{
    child->m_parent = shared_from_this();
    m_children.append(child);
}

void QVDuplicateItem::removeChild(const Ptr &child)
{
    child->m_parent.reset();
    m_children.removeIf([&child](const Ptr &member) { return member.get() == child.get(); });
    if (allChildAreChecked())
        m_state = Checked;
    else if (allChildAreUnchecked())
        m_state = Unchecked;
    else
        m_state = Mixed;
}

void QVDuplicateItem::checkChildrenExceptFirst()
{
    const List children = m_children;
    for (qsizetype i = 1; i < children.size(); ++i)
        children.at(i)->setCheckState(Checked);
}

void QVDuplicateItem::uncheckAllChildren()
{
    const List children = m_children;
    for (const Ptr &child : children)
        child->setCheckState(Unchecked);
}

bool QVDuplicateItem::allChildAreChecked() const
{
    return std::none_of(m_children.cbegin(), m_children.cend(),
                        [](const Ptr &child) { return child->checkState() == Unchecked; });
}

bool QVDuplicateItem::allChildAreUnchecked() const
{
    return std::none_of(m_children.cbegin(), m_children.cend(),
                        [](const Ptr &child) { return child->checkState() == Checked; });
}

bool QVDuplicateItem::parentHasCheckedAllItems() const
{
    const Ptr head = parent();
    return head && head->allChildAreChecked();
}

bool QVDuplicateItem::parentHasUncheckedAllItems() const
{
    const Ptr head = parent();
    return head && head->allChildAreUnchecked();
}

QVDuplicateItem::Ptr QVDuplicateItem::copy() const
{
    auto item = std::make_shared<QVDuplicateItem>();
    item->m_isParent = m_isParent;
    item->setChildObjects(m_children);
    item->setCheckState(m_state);
    item->setSize(size());
    item->setName(name());
    return item;
}
