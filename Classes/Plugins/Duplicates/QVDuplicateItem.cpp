/*
 * Keeps the check states of a group head and its members in step and makes a row's URL and name on
 * demand. A change enters at setCheckState: a member sets itself and then asks its head, while a
 * head sets itself and then its members, which ask back. A head owns its members through m_group
 * and they refer to it weakly, so a member whose head is gone changes alone.
 */
#include "QVDuplicateItem.h"

QVDuplicateItem::QVDuplicateItem()
{
    OPXQuickCleanupItem::setCheckState(Unchecked);
}

QVDuplicateItem::Ptr QVDuplicateItem::head()
{
    auto item = std::make_shared<QVDuplicateItem>();
    // self is weak, so the head does not keep itself alive; it is what members get as m_parent.
    item->m_group = std::make_unique<Group>(Group{item, {}});
    return item;
}

QVDuplicateItem::List &QVDuplicateItem::members()
{
    Q_ASSERT(m_group); // members join heads only
    if (!m_group)
        m_group = std::make_unique<Group>();
    return m_group->members;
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
    // URL() and name() ignore the stored values while m_names is set, so it is dropped before they
    // are copied.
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

tw::EntryIdentity QVDuplicateItem::identity() const
{
    return listedIdentity().value_or(tw::EntryIdentity{});
}

void QVDuplicateItem::setIdentity(const tw::EntryIdentity &identity)
{
    setListedEntry(identity, 0);
}

std::optional<tw::ListedEntry> QVDuplicateItem::removalEntry() const
{
    const std::optional<tw::EntryIdentity> listed = listedIdentity();
    if (isParent() || !m_names || !listed)
        return std::nullopt;
    return tw::ListedEntry{m_names->path(m_file), *listed, 0, nullptr};
}

void QVDuplicateItem::setCheckState(qint64 state)
{
    // This return ends the exchange between head and members: a question for the state already
    // held goes no further.
    if (state == checkState())
        return;
    if (isParent()) {
        if (state == Checked) {
            if (allChildAreChecked()) {
                setCheckStateDirectly(Checked);
            } else {
                setCheckStateDirectly(Unchecked);
                if (!allChildAreUnchecked())
                    uncheckAllChildren();
            }
        } else if (state == Mixed) {
            // Set before the members change, so that their questions find it. With three unchecked
            // members, the second becomes Checked and asks for Mixed, which the head already has;
            // the third does the same, and the first stays Unchecked.
            setCheckStateDirectly(Mixed);
            if (allChildAreUnchecked())
                checkChildrenExceptFirst();
        } else {
            setCheckStateDirectly(Unchecked);
            if (!allChildAreUnchecked())
                uncheckAllChildren();
        }
        // Members asking back on the way may have moved the head; the rules
        // above give the final state.
        if (state == Mixed)
            setCheckStateDirectly(Mixed);
        else if (state != Checked || !allChildAreChecked())
            setCheckStateDirectly(Unchecked);
        return;
    }
    // Set before the head is asked, because the head counts this member: the last of three to be
    // checked finds all checked and asks for Checked instead of Mixed.
    setCheckStateDirectly((state == Checked || state == Mixed) ? Checked : Unchecked);
    if (const Ptr head = parent()) {
        if (checkState() == Checked)
            head->setCheckState(parentHasCheckedAllItems() ? Checked : Mixed);
        else
            head->setCheckState(parentHasUncheckedAllItems() ? Unchecked : Mixed);
    }
}

void QVDuplicateItem::setChildObjects(const List &children)
{
    List &list = members();
    for (const Ptr &child : children)
        child->m_parent = m_group->self;
    list = children;
}

void QVDuplicateItem::addChild(const Ptr &child)
{
    List &list = members();
    child->m_parent = m_group->self;
    list.append(child);
}

void QVDuplicateItem::removeChild(const Ptr &child)
{
    child->m_parent.reset();
    if (m_group)
        m_group->members.removeIf([&child](const Ptr &member) { return member.get() == child.get(); });
    // An empty list passes both tests, so their order makes a head without members Checked.
    if (allChildAreChecked())
        setCheckStateDirectly(Checked);
    else if (allChildAreUnchecked())
        setCheckStateDirectly(Unchecked);
    else
        setCheckStateDirectly(Mixed);
}

void QVDuplicateItem::checkChildrenExceptFirst()
{
    // A copy of the list, walked from index 1: a group with one member or none is left as it is.
    const List children = childObjects();
    for (qsizetype i = 1; i < children.size(); ++i)
        children.at(i)->setCheckState(Checked);
}

void QVDuplicateItem::uncheckAllChildren()
{
    const List children = childObjects();
    for (const Ptr &child : children)
        child->setCheckState(Unchecked);
}

bool QVDuplicateItem::allChildAreChecked() const
{
    const List children = childObjects();
    return std::none_of(children.cbegin(), children.cend(),
                        [](const Ptr &child) { return child->checkState() == Unchecked; });
}

bool QVDuplicateItem::allChildAreUnchecked() const
{
    const List children = childObjects();
    return std::none_of(children.cbegin(), children.cend(),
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
    auto item = isParent() ? head() : std::make_shared<QVDuplicateItem>();
    if (isParent())
        item->setChildObjects(m_group->members);
    item->setCheckState(checkState());
    item->setSize(size());
    // The copy has no m_names, so the name is made here and handed over as a string.
    item->setName(name());
    return item;
}
