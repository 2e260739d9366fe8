/*
 * Clamps fixed preferred sizes to the free screen area less the frame allowance.
 */
#include "core/MainWindow/OPXMainWindowGeometry.h"

namespace OPXMainWindowGeometry {

namespace {
constexpr QSize kRoomySize{1120, 760};
constexpr qreal kScreenShare = 0.92;
} // namespace

QSize minimumSize(const QSize &available)
{
    if (available.isEmpty())
        return kMinimumSize;
    return kMinimumSize.boundedTo(available.shrunkBy(kFrameAllowance));
}

QSize initialSize(const QSize &available)
{
    if (available.isEmpty())
        return kRoomySize;
    // For a free area of 1000 × 700 the share gives 920 × 644, the minimum raises it to 960 × 644,
    // and the frame limit of 1000 × 660 leaves that unchanged.
    return kRoomySize.boundedTo(available * kScreenShare)
        .expandedTo(minimumSize(available))
        .boundedTo(available.shrunkBy(kFrameAllowance));
}

} // namespace OPXMainWindowGeometry
