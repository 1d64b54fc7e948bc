#pragma once

#include <QFile>
#include <QString>
#include <QtEndian>

namespace lattiscope::testing {

// Writes a silent 8 kHz, 8-bit mono WAV file lasting the given time; false when it cannot.
inline bool writeSilentWav(const QString& path, int durationMs) {
    const quint32 rate = 8000;
    QByteArray samples(qsizetype(rate * quint32(durationMs) / 1000), char(0x80));
    auto le = [](auto v) {
        QByteArray b(sizeof v, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    QByteArray wav = "RIFF" + le(quint32(36 + samples.size())) + "WAVE" + "fmt " + le(quint32(16)) +
                     le(quint16(1)) /* PCM */ + le(quint16(1)) /* mono */ + le(rate) +
                     le(rate) /* bytes per second */ + le(quint16(1)) /* bytes per frame */ +
                     le(quint16(8)) /* bits per sample */ + "data" + le(quint32(samples.size())) +
                     samples;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}

} // namespace lattiscope::testing
