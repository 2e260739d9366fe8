#pragma once
// Authorisation references: proof that the user may perform a privileged
// step, such as blessing a helper into the system domain.
//
// Here a right is granted to root without asking. Any other user is asked
// through polkit: the right maps onto a polkit action shipped with the
// application (see polkitActionForRight), checked with `pkcheck`. The
// privileged steps themselves then run through `pkexec` (see
// ServiceManagement.h), which asks polkit again, for its caller, when the
// step runs. So that the administrator answers once, the bless right is
// checked without user interaction: a refusal, or polkit missing, is
// reported here, and a wish to authenticate first grants the right, the
// password being asked by pkexec. Until the product's actions are installed
// (the helper's installation installs them), polkit does not know the bless
// action: the right is then granted here as well and pkexec's own action
// asks for the administrator when the step runs.
//
// Statuses are those of the platform's authorisation services (0 success,
// -60005 denied, -60006 cancelled …). Thread-safe; create() blocks while the
// dialog is shown.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tw::sm {

using OSStatus = qint32;

inline constexpr OSStatus errAuthorizationSuccess = 0;
inline constexpr OSStatus errAuthorizationDenied = -60005;
inline constexpr OSStatus errAuthorizationCanceled = -60006;
inline constexpr OSStatus errAuthorizationInteractionNotAllowed = -60007;
inline constexpr OSStatus errAuthorizationInternal = -60008;

enum AuthorizationFlags : quint32 {
    kAuthorizationFlagDefaults = 0,
    kAuthorizationFlagInteractionAllowed = 1u << 0,
    kAuthorizationFlagExtendRights = 1u << 1,
    kAuthorizationFlagPartialRights = 1u << 2,
    kAuthorizationFlagPreAuthorize = 1u << 4,
};

// The right that blessing a privileged helper requires.
inline const QString kSMRightBlessPrivilegedHelper = QStringLiteral("com.apple.ServiceManagement.blesshelper");

class Authorization {
public:
    // Asks for the rights. With kAuthorizationFlagExtendRights the rights are
    // obtained now (asking the user when kAuthorizationFlagInteractionAllowed
    // is set); nullptr and a non-zero *status when they cannot be had.
    static std::shared_ptr<Authorization> create(const QStringList &rights, quint32 flags,
                                                 OSStatus *status = nullptr);

    // Tests: decide every create() instead of asking (an empty function
    // restores the real behaviour).
    using Override = std::function<OSStatus(const QStringList &rights, quint32 flags)>;
    static void setOverride(Override decide);

    // Why the calling thread's last create() failed, for the user: what is
    // missing or refused and what to run; empty after a success or when
    // there is nothing to add to the status.
    static QString lastFailureReason();

    // The polkit action that stands for a right, or empty when none does.
    static QString polkitActionForRight(const QString &right);

    QStringList rights() const { return m_rights; }
    bool hasRight(const QString &right) const { return m_rights.contains(right); }
    // The rights were granted to root itself: privileged steps run in this
    // process; otherwise they go through pkexec.
    bool isRoot() const { return m_root; }

private:
    Authorization(QStringList rights, bool root) : m_rights(std::move(rights)), m_root(root) {}

    QStringList m_rights;
    bool m_root = false;
};

using AuthorizationRef = std::shared_ptr<Authorization>;

} // namespace tw::sm
