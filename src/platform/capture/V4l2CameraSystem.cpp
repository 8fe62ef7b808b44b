/*
 * Lists the cameras linked in a folder and captures from one of them on a thread of its own.
 * Opening does all the setup on the caller's thread: format, mapped buffers, streaming, a stop
 * event, and the thread last. That thread then waits for a filled buffer, copies it into a fresh
 * image for the handler and gives the buffer back to the driver. Stopping wakes the thread, joins
 * it and only then frees what it was using, so the fields need no lock.
 */
#include "platform/capture/V4l2CameraSystem.h"

#include "platform/capture/CaptureError.h"
#include "platform/media/NamedThread.h"

#include <QDir>
#include <QFileInfo>

#include <libv4l2.h>
#include <linux/videodev2.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace olvo {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// ioctl through libv4l2, repeated when a signal interrupts it.
int request(int fd, unsigned long code, void* argument)
{
    int result;
    do {
        result = v4l2_ioctl(fd, code, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// An open device node, closed through libv4l2.
class DeviceFd {
public:
    DeviceFd() = default;
    explicit DeviceFd(int fd) : m_fd(fd) {}
    ~DeviceFd() { reset(); }
    DeviceFd(const DeviceFd&) = delete;
    DeviceFd& operator=(const DeviceFd&) = delete;
    int get() const { return m_fd; }
    // Closes the old descriptor before taking the new one; without an argument it leaves the
    // object empty, so a second call does nothing.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            v4l2_close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Whether the node captures video, and the name it gives itself.
std::optional<QString> captureDeviceName(const QString& path)
{
    // Opened only to ask for its capabilities, so plain system calls do and no stream is set up. A
    // node that can't be opened or doesn't answer is left out, without an error.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability capability {};
    const bool ok = ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    // `capabilities` covers the whole physical device, `device_caps` just this node. Without the
    // distinction a camera's metadata node would pass as a video one.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                : capability.capabilities;
    // Streaming is required too, because the capture works with mapped buffers and has no path
    // that uses read().
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(capability.card));
}

class V4l2Capture : public CameraCapture {
public:
    V4l2Capture(const CameraDevice& device, const CameraSystem::OpenOptions& options, CameraSystem::FrameHandler handler);
    ~V4l2Capture() override { stop(); }
    void stop() override;

private:
    struct Buffer {
        // MAP_FAILED marks a buffer not mapped yet, which release() relies on after a setup that
        // broke off halfway.
        void* start = MAP_FAILED;
        std::size_t length = 0;
    };
    void run();
    void deliver(const Buffer& buffer, std::size_t bytesUsed);
    void release();

    CameraSystem::FrameHandler m_handler;
    DeviceFd m_fd;
    std::vector<Buffer> m_buffers;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerLine = 0;
    // Set once STREAMON has succeeded, so that release() sends STREAMOFF only to a running stream.
    bool m_streaming = false;
    // An event that ends the wait in run(). Being 0 or more also tells stop() that there is a
    // thread to join.
    int m_stopFd = -1;
    NamedThread m_thread;
};

V4l2Capture::V4l2Capture(const CameraDevice& device, const CameraSystem::OpenOptions& options,
    CameraSystem::FrameHandler handler)
    : m_handler(std::move(handler))
{
    const int fd = v4l2_open(QFile::encodeName(device.path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A camera unplugged since it was listed counts as not found; one that is busy or
        // forbidden counts as one that can't be opened.
        throw CaptureError(error == ENOENT || error == ENODEV ? CaptureError::Kind::notFound : CaptureError::Kind::cannotOpen,
            device.name + QStringLiteral(": ") + systemError(error));
    }
    m_fd.reset(fd);
    try {
        // 24-bit BGR is among what libv4l2 converts any camera's format to.
        v4l2_format format {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Reads the current format first, so the fields not set below keep the driver's own
        // values.
        if (request(fd, VIDIOC_G_FMT, &format) < 0)
            throw CaptureError(CaptureError::Kind::cannotOpen, systemError(errno));
        format.fmt.pix.width = 1280;
        format.fmt.pix.height = 720;
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        // The driver may change what it was asked for and writes its choice back. Hence the pixel
        // format is checked again, and width and height are taken from the answer, not from 1280 ×
        // 720.
        if (request(fd, VIDIOC_S_FMT, &format) < 0)
            throw CaptureError(CaptureError::Kind::cannotOpen, systemError(errno));
        if (format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24)
            throw CaptureError(CaptureError::Kind::cannotOpen, QStringLiteral("no picture format that can be read"));
        m_width = int(format.fmt.pix.width);
        m_height = int(format.fmt.pix.height);
        // Guards against a driver that reports no or too short a row length: at 1280 pixels it is
        // at least 3840 bytes.
        m_bytesPerLine = std::max(int(format.fmt.pix.bytesperline), m_width * 3);

        v4l2_requestbuffers buffers {};
        buffers.count = 4;
        buffers.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffers.memory = V4L2_MEMORY_MMAP;
        // The driver may grant another number than the four asked for; the loop below goes by the
        // number it returned.
        if (request(fd, VIDIOC_REQBUFS, &buffers) < 0 || buffers.count < 1)
            throw CaptureError(CaptureError::Kind::cannotOpen, systemError(errno));
        // Resized before any mapping, so each entry starts as MAP_FAILED and a failure in the loop
        // leaves release() a list it can walk.
        m_buffers.resize(buffers.count);
        for (std::uint32_t i = 0; i < buffers.count; ++i) {
            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (request(fd, VIDIOC_QUERYBUF, &buffer) < 0)
                throw CaptureError(CaptureError::Kind::cannotOpen, systemError(errno));
            m_buffers[i].length = buffer.length;
            m_buffers[i].start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer.m.offset);
            if (m_buffers[i].start == MAP_FAILED)
                throw CaptureError(CaptureError::Kind::cannotOpen, systemError(errno));
            // The driver fills only queued buffers, so they are all handed over before streaming
            // starts.
            if (request(fd, VIDIOC_QBUF, &buffer) < 0)
                throw CaptureError(CaptureError::Kind::cannotOpen, systemError(errno));
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (request(fd, VIDIOC_STREAMON, &type) < 0)
            throw CaptureError(CaptureError::Kind::cannotOpen, systemError(errno));
        m_streaming = true;
        m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stopFd < 0)
            throw CaptureError(CaptureError::Kind::cannotOpen, systemError(errno));
    } catch (...) {
        // A constructor that throws gets no destructor call, so the mappings and the stop event
        // would stay behind without this.
        release();
        throw;
    }
    // Comes last because run() reads the descriptors, the buffers and the picture's measures as
    // soon as it starts.
    m_thread = NamedThread(options.threadLabel, [this] { run(); });
}

void V4l2Capture::run()
{
    for (;;) {
        // Waits without a time limit for a frame or the stop event; without the event, a camera
        // that sends nothing would keep stop() waiting for ever.
        pollfd fds[2] = {{m_fd.get(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the camera, so a steady flow of frames can't put off the stop.
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP))
            return; // unplugged
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (request(m_fd.get(), VIDIOC_DQBUF, &buffer) < 0) {
            // The device is non-blocking: no frame was ready after all, so back to waiting.
            if (errno == EAGAIN)
                continue;
            return;
        }
        // A buffer flagged as faulty isn't delivered, but it still goes back to the queue below;
        // otherwise each bad frame would leave the driver one buffer fewer.
        if (buffer.index < m_buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR))
            deliver(m_buffers[buffer.index], buffer.bytesused);
        // Only after deliver() has returned, since from here on the driver may write over the
        // pixels.
        if (request(m_fd.get(), VIDIOC_QBUF, &buffer) < 0)
            return;
    }
}

void V4l2Capture::deliver(const Buffer& buffer, std::size_t bytesUsed)
{
    // The last row may lack its padding. At 1280 × 720 with rows of 3840 bytes, the least is 3840
    // × 719 + 3840 = 2,764,800 bytes.
    if (bytesUsed < std::size_t(m_bytesPerLine) * std::size_t(m_height - 1) + std::size_t(m_width) * 3)
        return; // a short frame
    // A new image for each frame, so the handler can keep it after the driver has the buffer back.
    auto image = std::make_shared<BgraImage>(m_width, m_height);
    for (int y = 0; y < m_height; ++y) {
        const auto* from = static_cast<const std::uint8_t*>(buffer.start) + std::ptrdiff_t(y) * m_bytesPerLine;
        std::uint8_t* to = image->scanLine(y);
        // BGR24 has blue first, as the target does, so the bytes keep their order and only an
        // opaque alpha is added.
        for (int x = 0; x < m_width; ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0xff;
        }
    }
    // A handler that throws loses this one frame; run() goes on and queues the buffer again.
    try {
        m_handler(std::move(image));
    } catch (...) {
    }
}

// Can be called again, as the destructor does: release() sets m_stopFd to -1, so the second call
// neither writes nor joins.
void V4l2Capture::stop()
{
    if (m_stopFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
        // Must come before release(), which unmaps the memory and closes the descriptors the
        // thread may still be using.
        m_thread.join();
    }
    release();
}

// Works on a half-finished setup as well as on a running capture, and a second call finds nothing
// left to free. The stream is turned off and the buffers unmapped while the device is still open,
// since both go through it.
void V4l2Capture::release()
{
    if (m_fd.get() >= 0 && m_streaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request(m_fd.get(), VIDIOC_STREAMOFF, &type);
    }
    m_streaming = false;
    for (Buffer& buffer : m_buffers) {
        if (buffer.start != MAP_FAILED)
            v4l2_munmap(buffer.start, buffer.length);
    }
    m_buffers.clear();
    m_fd.reset(); // the light goes off here
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    m_stopFd = -1;
}

} // namespace

V4l2CameraSystem::V4l2CameraSystem(QString byIdFolder)
    : m_folder(std::move(byIdFolder))
{
}

std::vector<CameraDevice> V4l2CameraSystem::cameras() const
{
    std::vector<CameraDevice> result;
    const QDir folder(m_folder);
    // QDir::System is needed because the links lead to device nodes, which aren't regular files.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // udev names a device's nodes …-video-index0, …-video-index1 (the
        // further ones carry metadata, not pictures).
        if (!entry.fileName().endsWith(QLatin1String("-video-index0")))
            continue;
        // Follows the link to the node itself, such as /dev/video0. That number can change when
        // the camera is plugged in again, so the link's name serves as the id and the path is only
        // good for now.
        const QString path = entry.canonicalFilePath();
        if (path.isEmpty())
            continue; // a dangling link: the device went away
        const std::optional<QString> name = captureDeviceName(path);
        if (!name)
            continue;
        result.push_back({entry.fileName(), name->isEmpty() ? entry.fileName() : *name, path});
    }
    return result;
}

// Never returns null: a camera that can't be set up throws CaptureError. The capture thread is
// started during construction, so the handler may be called before this returns.
std::unique_ptr<CameraCapture> V4l2CameraSystem::open(const CameraDevice& device, const OpenOptions& options,
    FrameHandler handler)
{
    return std::make_unique<V4l2Capture>(device, options, std::move(handler));
}

} // namespace olvo
