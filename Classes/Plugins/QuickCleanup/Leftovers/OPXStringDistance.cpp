/*
 * Fills the edit-distance table row by row, keeping three rows in place of the full table; the
 * answer is the last cell of the last row.
 */
#include "OPXStringDistance.h"

#include <algorithm>
#include <vector>

int opx_restrictedEditDistance(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (n == 0)
        return int(m);
    if (m == 0)
        return int(n);

    // Three rolling rows: the one before the previous is needed for transpositions.
    std::vector<int> before(size_t(m + 1)), previous(size_t(m + 1)), current(size_t(m + 1));
    // Row 0: turning an empty prefix of `a` into j characters of `b` takes j insertions.
    for (qsizetype j = 0; j <= m; ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int best = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, previous[size_t(j - 1)] + cost});
            // A swapped pair builds on the cell two rows up and two columns left: for "ab" and
            // "ba" the last cell is 2 without this step and before[0] + 1 = 1 with it.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, before[size_t(j - 2)] + 1);
            current[size_t(j)] = best;
        }
        // After both swaps `before` and `previous` are the last two rows, and `current` is the
        // oldest one, wholly overwritten in the next round.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // The final swap moved the finished row into `previous`.
    return previous[size_t(m)];
}
