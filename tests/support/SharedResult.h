#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace olvo::test {

// What several test cases of a suite need and what takes seconds to make
// (the words the recogniser hears in a clip, say), made once for all the
// test processes of a build: the first process that asks computes it and
// stores it in the build folder, and those that ask later, or at the same
// time (they wait for it), read it.
//
// `inputs` must say everything the result depends on other than the code:
// the contents of the files it reads (or names that stand for them, such as
// the test media cache's), never a temporary path. The test executable is
// part of the key, so a rebuilt one computes afresh.
//
// `compute` returns nothing when it failed (and reported why); nothing is
// stored then, and the next process that asks computes again.
class SharedResult {
public:
    using Compute = std::function<std::optional<QByteArray>()>;

    SharedResult(const QString& name, const QByteArray& inputs);

    // The stored result, else `compute`'s (stored for the others).
    std::optional<QByteArray> get(const Compute& compute) const;
    // Always computes (for a case whose point is the computing) and stores
    // what came out for the others.
    std::optional<QByteArray> compute(const Compute& compute) const;

private:
    std::optional<QByteArray> read() const;
    void store(const QByteArray& result) const;

    QString m_path;
};

} // namespace olvo::test
