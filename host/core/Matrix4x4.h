/*
 * Builds placement matrices from a translation, a rotation and a scale, chains them by
 * multiplication and applies them to points and directions. The single-part builders go through
 * TRS with neutral values for the other parts. Determinant and Inverse both rest on the private
 * adjugate, so its index order matters to both. A matrix is a plain value: operations return new
 * ones, and it changes in place only through m or the mutable accessor.
 */
#pragma once
// A 4x4 float matrix, stored column by column (m[column * 4 + row]), acting on
// column vectors: TRS(t, r, s) * p scales p, then rotates it, then moves it.

#include <array>
#include <cmath>

#include "host/Export.h"
#include "host/core/Quaternion.h"
#include "host/core/Vector3.h"

namespace Tech::Velmo::Host {

struct VELMO_HOST_API Matrix4x4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static constexpr Matrix4x4 identity() { return {}; }
    static constexpr Matrix4x4 zero() {
        // A fresh matrix starts as the identity, so the fill is needed to clear its four ones.
        Matrix4x4 z;
        z.m.fill(0);
        return z;
    }

    // Row and column must each be 0 to 3 and are not checked: (1, 3) reads m[13], the y
    // translation, while row 4 of column 0 would land in column 1.
    constexpr float operator()(int row, int column) const { return m[column * 4 + row]; }
    constexpr float& operator()(int row, int column) { return m[column * 4 + row]; }

    // Translation * rotation * scale, built straight from the quaternion.
    static Matrix4x4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s) {
        // The quaternion must have unit length, as nothing here normalizes it. A 90 degree turn
        // about z has z = w = 0.7071, so zz = wz = 0.5 and the first column becomes (0, 1, 0): +x
        // turns to +y.
        const float x = r.x, y = r.y, z = r.z, w = r.w;
        const float xx = x * x, yy = y * y, zz = z * z;
        const float xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
        Matrix4x4 o;
        // Each group of four is one column. Scale multiplies whole columns because it acts before
        // the rotation, and the translation stays unscaled because it acts last.
        o.m = {(1 - 2 * (yy + zz)) * s.x,
               2 * (xy + wz) * s.x,
               2 * (xz - wy) * s.x,
               0,
               2 * (xy - wz) * s.y,
               (1 - 2 * (xx + zz)) * s.y,
               2 * (yz + wx) * s.y,
               0,
               2 * (xz + wy) * s.z,
               2 * (yz - wx) * s.z,
               (1 - 2 * (xx + yy)) * s.z,
               0,
               t.x,
               t.y,
               t.z,
               1};
        return o;
    }
    static Matrix4x4 Translate(const Vector3& t) { return TRS(t, Quaternion::identity(), Vector3::one()); }
    static Matrix4x4 Rotate(const Quaternion& r) { return TRS(Vector3::zero(), r, Vector3::one()); }
    static Matrix4x4 Scale(const Vector3& s) { return TRS(Vector3::zero(), Quaternion::identity(), s); }

    // The product applies b first, then this matrix. Translate(1, 0, 0) * Scale(2, 2, 2) takes the
    // point (1, 0, 0) to x = 3; with the factors swapped it gives 4.
    constexpr Matrix4x4 operator*(const Matrix4x4& b) const {
        Matrix4x4 o = zero();
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k) {
                // Column c of the result is the sum of this matrix's columns, each weighted by one
                // element of b's column c; the sums need the zero start above.
                const float bk = b.m[c * 4 + k];
                for (int r = 0; r < 4; ++r) o.m[c * 4 + r] += m[k * 4 + r] * bk;
            }
        return o;
    }

    // A point with the perspective divide (w = 1 in, divided by the w out).
    Vector3 MultiplyPoint(const Vector3& p) const {
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        // With w = 0 there is no finite point to return, so the undivided coordinates are given
        // instead of infinities.
        return w != 0 ? Vector3{x / w, y / w, z / w} : Vector3{x, y, z};
    }
    // A point through an affine matrix (the bottom row is taken as 0 0 0 1).
    constexpr Vector3 MultiplyPoint3x4(const Vector3& p) const {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    // A direction: no translation.
    constexpr Vector3 MultiplyVector(const Vector3& v) const {
        // Scale still applies, so a unit direction may come back with another length.
        return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                m[2] * v.x + m[6] * v.y + m[10] * v.z};
    }

    // For a TRS matrix, columns 0 to 2 are the rotated axes times their scale and column 3 is the
    // position.
    constexpr Vector3 GetColumn3(int c) const { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

    float Determinant() const {
        // Expands along the first column, pairing it with the first row of the adjugate. For
        // Scale(2, 3, 4), a.m[0] is 3 * 4 * 1 = 12 and the other products are 0, giving 2 * 12 =
        // 24.
        const Matrix4x4 a = adjugate();
        return m[0] * a.m[0] + m[1] * a.m[4] + m[2] * a.m[8] + m[3] * a.m[12];
    }
    // The inverse; the zero matrix when the matrix is singular.
    Matrix4x4 Inverse() const {
        Matrix4x4 a = adjugate();
        // Repeats the expansion from Determinant so that the adjugate is computed once.
        const float det = m[0] * a.m[0] + m[1] * a.m[4] + m[2] * a.m[8] + m[3] * a.m[12];
        // Only an exact zero counts as singular. A uniform scale of 0.001 has a determinant near
        // 1e-9 and a usable inverse, which a tolerance could reject.
        if (det == 0 || !std::isfinite(det)) return zero();
        const float k = 1.0f / det;
        for (float& v : a.m) v *= k;
        return a;
    }

    constexpr bool operator==(const Matrix4x4& o) const = default;

private:
    // Transposed cofactors: Inverse() = adjugate() / det.
    Matrix4x4 adjugate() const {
        // Reads come from m and writes go to a separate matrix, since every element of m is needed
        // until the last line.
        const auto& a = m;
        Matrix4x4 o;
        auto& inv = o.m;
        // Each entry leaves out one row and one column. inv[4] skips a[0] to a[3] and a[5], a[9],
        // a[13], so it is the cofactor of a[1], stored at the transposed place with its sign
        // included.
        inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
                 a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
        inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
                 a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
        inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
                 a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
        inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
                  a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
        inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
                 a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
        inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
                 a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
        inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
                 a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
        inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
                  a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
        inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
                 a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
        inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
                 a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
        inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
                  a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
        inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
                  a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
        // This last group leaves out the translation column. When the bottom row is 0 0 0 1,
        // inv[3], inv[7] and inv[11] come to 0 and inv[15] equals the determinant, so the inverse
        // is affine too.
        inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
                 a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
        inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
                 a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
        inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
                  a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
        inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
                  a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
        return o;
    }
};

}  // namespace Tech::Velmo::Host
