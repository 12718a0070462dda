// Least-squares smoothing of an integer sequence towards given values and
// given steps, solved through the normal equations with a small sparse solver
// in 32-bit reals.
#include <cmath>
#include <limits>

#include "runtime/MIRTMath.h"
#include "runtime/MIRTMathVars.h"
#include "runtime/MIRTMem.h"
#include "runtime/MIRTOS.h"

namespace mirt::MIRTMath {
namespace {

constexpr int32_t kMaxObservations = 2 * kMaxSmooth;

struct Work {
    float rhs[kMaxSmooth];
    SparseMatrix A;  // row per fitted value, column per observation
    SparseMatrix M;  // normal matrix
    int32_t y[kMaxObservations];
    int32_t w[kMaxObservations];
};

using Row = SparseMatrix::Row;

void MakeEmpty(SparseMatrix& m, int32_t rows) {
    m.rows = rows;
    for (int32_t i = 0; i < rows; ++i) m.row[i].count = 0;
}

void Append(Row& r, int32_t col, float val) {
    if (r.count >= SparseMatrix::kRowEntries) return;  // the system built here never needs more
    r.col[r.count] = col;
    r.val[r.count] = val;
    ++r.count;
}

// Index of column col in row r, or -1.
int32_t Find(const Row& r, int32_t col) {
    for (int32_t e = 0; e < r.count; ++e) {
        if (r.col[e] == col) return e;
    }
    return -1;
}

// Inserts (col, val) keeping the columns ascending; a full row stays as it is.
void Insert(Row& r, int32_t col, float val) {
    if (r.count >= SparseMatrix::kRowEntries) return;
    int32_t e = r.count;
    while (e > 0 && r.col[e - 1] > col) {
        r.col[e] = r.col[e - 1];
        r.val[e] = r.val[e - 1];
        --e;
    }
    r.col[e] = col;
    r.val[e] = val;
    ++r.count;
}

// Sorts a row of at most three entries by column.
void SortRow(Row& r) {
    for (int32_t a = 1; a < r.count; ++a) {
        for (int32_t e = a; e > 0 && r.col[e - 1] > r.col[e]; --e) {
            std::swap(r.col[e - 1], r.col[e]);
            std::swap(r.val[e - 1], r.val[e]);
        }
    }
}

// Exchanges the column indices a and b throughout m.
void SwapColumns(SparseMatrix& m, int32_t a, int32_t b) {
    for (int32_t i = 0; i < m.rows; ++i) {
        Row& r = m.row[i];
        for (int32_t e = 0; e < r.count; ++e) {
            if (r.col[e] == a) {
                r.col[e] = b;
            } else if (r.col[e] == b) {
                r.col[e] = a;
            }
        }
        SortRow(r);
    }
}

// sum over the common columns c of A[i][c] * w[c] * A[j][c].
float WeightedDot(const Row& ri, const Row& rj, const int32_t* w) {
    float sum = 0.0f;
    for (int32_t e = 0; e < ri.count; ++e) {
        const int32_t f = Find(rj, ri.col[e]);
        if (f < 0) continue;
        const float aw = ri.val[e] * static_cast<float>(w[ri.col[e]]);
        sum = sum + aw * rj.val[f];
    }
    return sum;
}

// Forward elimination of M with right-hand side b.
void Eliminate(SparseMatrix& M, float* b) {
    for (int32_t i = 0; i < M.rows; ++i) {
        Row& ri = M.row[i];
        int32_t p = 0;
        while (p < ri.count && ri.col[p] < i) ++p;
        if (p == ri.count) continue;
        if (ri.col[p] > i) {
            const int32_t c = ri.col[p];
            SwapColumns(M, i, c);
            std::swap(b[i], b[c]);
            p = Find(ri, i);
        }
        const float pivot = ri.val[p];
        for (int32_t e = p + 1; e < ri.count; ++e) {
            const int32_t k = ri.col[e];
            const float f = ri.val[e] / pivot;
            // The pattern of M is symmetric, so the rows below i that hold
            // column i are the columns of row i's later entries.
            for (int32_t q = p + 1; q < ri.count; ++q) {
                Row& rr = M.row[ri.col[q]];
                const int32_t ci = Find(rr, i);
                if (ci < 0) continue;
                const float ri_v = rr.val[ci];
                const int32_t ck = Find(rr, k);
                if (ck >= 0) {
                    rr.val[ck] = rr.val[ck] - f * ri_v;
                } else {
                    Insert(rr, k, 0.0f - f * ri_v);
                }
            }
            b[k] = b[k] - f * b[i];
        }
    }
}

// Truncation toward zero of a real into the 32-bit range (NaN gives 0).
int32_t Trunc32(float x) {
    if (std::isnan(x)) return 0;
    const double d = std::trunc(static_cast<double>(x));
    if (d >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (d <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

}  // namespace

void SmoothLeastSquares(InstanceContext* ctx, const int32_t* values, const int32_t* deltas, int32_t penalty,
                        int32_t n, int32_t* out) {
    if (n < 1 || n > kMaxSmooth) return;
    const MIRTMem::MemState mark = MarkWork(ctx);
    Work& wk = *TakeWork<Work>(ctx, 1);
    MakeEmpty(wk.A, n);
    MakeEmpty(wk.M, n);
    // Observations: column i is x[i] (weight 1), column n+j is x[j+1] - x[j] (weight penalty).
    for (int32_t i = 0; i < n; ++i) {
        wk.y[i] = values[i];
        wk.w[i] = 1;
    }
    for (int32_t j = 0; j + 1 < n; ++j) {
        wk.y[n + j] = deltas[j];
        wk.w[n + j] = penalty;
    }
    for (int32_t i = 0; i < n; ++i) {
        Row& r = wk.A.row[i];
        Append(r, i, 1.0f);
        if (i > 0) Append(r, n - 1 + i, 1.0f);
        if (i < n - 1) Append(r, n + i, -1.0f);
    }
    // Normal equations. Rows of A more than one apart share no column, so only
    // the pairs (i-1, i) and (i, i) can be non-zero.
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i > 0 ? i - 1 : 0; j <= i; ++j) {
            const float v = WeightedDot(wk.A.row[i], wk.A.row[j], wk.w);
            if (v == 0.0f) continue;
            Append(wk.M.row[j], i, v);
            if (j < i) Append(wk.M.row[i], j, v);
        }
        const Row& r = wk.A.row[i];
        float bi = 0.0f;
        for (int32_t e = 0; e < r.count; ++e) {
            const int32_t c = r.col[e];
            const int64_t wy = static_cast<int64_t>(wk.w[c]) * wk.y[c];
            bi = bi + r.val[e] * static_cast<float>(wy);
        }
        wk.rhs[i] = bi;
    }
    Eliminate(wk.M, wk.rhs);
    backSolve(ctx, wk.rhs, wk.M, out);
    ReleaseWork(ctx, mark);
}

void backSolve(InstanceContext* ctx, float* b, const SparseMatrix& M, int32_t* out) {
    for (int32_t i = M.rows - 1; i >= 0; --i) {
        const Row& r = M.row[i];
        int32_t d = -1;
        for (int32_t e = 0; e < r.count && r.col[e] <= i; ++e) d = e;
        if (d < 0 || r.col[d] != i) {
            MIRTOS::WriteStrLn(ctx, "backSolve: R must have non-zero pivots");
            return;
        }
        const float x = b[i] / r.val[d];
        for (int32_t e = 0; e < d; ++e) b[r.col[e]] = b[r.col[e]] - r.val[e] * x;
        out[i] = Trunc32(x);
    }
}

}  // namespace mirt::MIRTMath
