#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace olvo::test {

// A sparse file of 2 GiB: "head" at its start, "middle" at 1 GiB, holes
// everywhere else.
inline constexpr qint64 sparseFileSize = qint64(2) << 30;

inline void writeSparseFile(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("head");
    ASSERT_TRUE(file.seek(qint64(1) << 30));
    file.write("middle");
    ASSERT_TRUE(file.resize(sparseFileSize));
}

// `path` is a whole copy of writeSparseFile's file that kept its holes.
inline void expectSparseCopy(const QString& path)
{
    struct stat copied {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &copied), 0);
    EXPECT_EQ(copied.st_size, sparseFileSize);
    EXPECT_LT(qint64(copied.st_blocks) * 512, qint64(1) << 20) << "the holes were written out";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4), "head");
    ASSERT_TRUE(file.seek(qint64(1) << 30));
    EXPECT_EQ(file.read(6), "middle");
    ASSERT_TRUE(file.seek(sparseFileSize - 4));
    EXPECT_EQ(file.read(4), QByteArray(4, '\0'));
}

} // namespace olvo::test
