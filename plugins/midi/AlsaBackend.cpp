#include "plugins/midi/MidiBackend.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lattiscope::midi {

namespace {

constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr size_t kLongestMessage = 4096; // longer system-exclusive messages are cut

// alsa-lib reports failures on stderr itself; ours say the same in one line.
void quiet(const char*, int, const char*, int, const char*, ...) {}

std::string portName(snd_seq_client_info_t* client, snd_seq_port_info_t* port) {
    return std::string(snd_seq_client_info_get_name(client)) + ":" +
           snd_seq_port_info_get_name(port);
}

class AlsaBackend;

class AlsaInput : public MidiInputConnection {
public:
    AlsaInput(AlsaBackend& backend, int port) : backend_(backend), port_(port) {}
    ~AlsaInput() override;

private:
    AlsaBackend& backend_;
    int port_;
};

class AlsaOutput : public MidiOutputConnection {
public:
    AlsaOutput(AlsaBackend& backend, int port) : backend_(backend), port_(port) {}
    ~AlsaOutput() override;
    void send(std::span<const uint8_t> message) override;

private:
    AlsaBackend& backend_;
    int port_;
};

// One sequencer client for listing, every open input and output (each a port of ours
// connected to the system's port), and one thread of its own that reads what arrives.
class AlsaBackend : public MidiBackend {
public:
    AlsaBackend() { reach(); }
    ~AlsaBackend() override {
        if (reader_.joinable()) {
            char stop = 0;
            (void)!::write(wake_[1], &stop, 1);
            reader_.join();
        }
        release();
    }

    std::optional<std::string> reach() override {
        std::lock_guard lock(mutex_);
        if (seq_) return std::nullopt;
        snd_lib_error_set_handler(quiet);
        int error = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
        snd_lib_error_set_handler(nullptr);
        if (error < 0) {
            seq_ = nullptr;
            return std::string("cannot open the ALSA sequencer: ") + snd_strerror(error);
        }
        if (::pipe2(wake_, O_CLOEXEC) < 0 || snd_midi_event_new(kLongestMessage, &encoder_) < 0 ||
            snd_midi_event_new(kLongestMessage, &decoder_) < 0) {
            release();
            return std::string("cannot set up the ALSA sequencer client");
        }
        snd_midi_event_no_status(decoder_, 1); // every message whole, with its status byte
        snd_seq_set_client_name(seq_, "Lattiscope");
        client_ = snd_seq_client_id(seq_);
        reader_ = std::thread([this] { read(); });
        return std::nullopt;
    }

    StateChange listPorts() override {
        StateChange ports;
        std::lock_guard lock(mutex_);
        forEachPort([&](const std::string& name, const snd_seq_addr_t&, unsigned caps) {
            if ((caps & kReadable) == kReadable) ports.inputs.push_back(name);
            if ((caps & kWritable) == kWritable) ports.outputs.push_back(name);
            return false;
        });
        return ports;
    }

    std::unique_ptr<MidiInputConnection> openInput(const std::string& name,
                                                   ReceiveFn receive) override {
        std::lock_guard lock(mutex_);
        snd_seq_addr_t from = find(name, kReadable);
        int port = snd_seq_create_simple_port(seq_, "Lattiscope in", kWritable,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC |
                                                  SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) throw MidiError("Failed to open MIDI input");
        if (snd_seq_connect_from(seq_, port, from.client, from.port) < 0) {
            snd_seq_delete_simple_port(seq_, port);
            throw MidiError("Failed to open MIDI input");
        }
        receivers_[port] = std::make_shared<ReceiveFn>(std::move(receive));
        return std::make_unique<AlsaInput>(*this, port);
    }

    std::unique_ptr<MidiOutputConnection> openOutput(const std::string& name) override {
        std::lock_guard lock(mutex_);
        snd_seq_addr_t to = find(name, kWritable);
        int port = snd_seq_create_simple_port(seq_, "Lattiscope out", kReadable,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC |
                                                  SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) throw MidiError("Failed to open MIDI output");
        if (snd_seq_connect_to(seq_, port, to.client, to.port) < 0) {
            snd_seq_delete_simple_port(seq_, port);
            throw MidiError("Failed to open MIDI output");
        }
        return std::make_unique<AlsaOutput>(*this, port);
    }

    void closePort(int port) {
        std::lock_guard lock(mutex_);
        receivers_.erase(port);
        snd_seq_delete_simple_port(seq_, port);
    }

    void send(int port, std::span<const uint8_t> message) {
        std::lock_guard lock(mutex_);
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_midi_event_reset_encode(encoder_);
        long used = snd_midi_event_encode(encoder_, message.data(), long(message.size()), &event);
        if (used != long(message.size()) || event.type == SND_SEQ_EVENT_NONE)
            throw MidiError("Failed to send MIDI message: not one whole MIDI message");
        snd_seq_ev_set_source(&event, port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        if (int error = snd_seq_event_output_direct(seq_, &event); error < 0)
            throw MidiError(std::string("Failed to send MIDI message: ") + snd_strerror(error));
    }

private:
    // Lets go of the client and what was made for it, whatever was made.
    void release() {
        if (encoder_) snd_midi_event_free(std::exchange(encoder_, nullptr));
        if (decoder_) snd_midi_event_free(std::exchange(decoder_, nullptr));
        for (int& fd : wake_)
            if (fd >= 0) ::close(std::exchange(fd, -1));
        if (seq_) snd_seq_close(std::exchange(seq_, nullptr));
    }

    // Calls `visit` for every port of the other clients until it answers true.
    template <typename Visit> void forEachPort(Visit visit) {
        if (!seq_) return;
        snd_seq_client_info_t* client;
        snd_seq_port_info_t* port;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq_, client) >= 0) {
            int id = snd_seq_client_info_get_client(client);
            if (id == SND_SEQ_CLIENT_SYSTEM || id == client_) continue;
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq_, port) >= 0) {
                unsigned caps = snd_seq_port_info_get_capability(port);
                if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
                if (visit(portName(client, port), *snd_seq_port_info_get_addr(port), caps)) return;
            }
        }
    }

    // The first port with the name and the capabilities, in the system's order.
    snd_seq_addr_t find(const std::string& name, unsigned caps) {
        std::optional<snd_seq_addr_t> found;
        forEachPort([&](const std::string& n, const snd_seq_addr_t& address, unsigned c) {
            if (n == name && (c & caps) == caps) found = address;
            return found.has_value();
        });
        if (!found) throw MidiError("Failed to find port");
        return *found;
    }

    // The reader thread: waits on the sequencer's descriptors and the wake pipe, and hands
    // every message to the input it arrived on.
    void read() {
        std::vector<pollfd> fds(size_t(snd_seq_poll_descriptors_count(seq_, POLLIN)) + 1);
        snd_seq_poll_descriptors(seq_, fds.data(), unsigned(fds.size() - 1), POLLIN);
        fds.back() = {wake_[0], POLLIN, 0};
        for (;;) {
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR) return;
            if (fds.back().revents) return;
            for (auto& [receive, message] : takeArrived())
                (*receive)(std::move(message));
        }
    }

    std::vector<std::pair<std::shared_ptr<ReceiveFn>, Bytes>> takeArrived() {
        std::vector<std::pair<std::shared_ptr<ReceiveFn>, Bytes>> arrived;
        std::lock_guard lock(mutex_);
        snd_seq_event_t* event = nullptr;
        while (snd_seq_event_input(seq_, &event) >= 0 && event) {
            auto it = receivers_.find(event->dest.port);
            if (it == receivers_.end()) continue;
            Bytes bytes(kLongestMessage);
            snd_midi_event_reset_decode(decoder_);
            long size = snd_midi_event_decode(decoder_, bytes.data(), long(bytes.size()), event);
            if (size <= 0) continue; // not a MIDI message (a port announcement, say)
            bytes.resize(size_t(size));
            arrived.emplace_back(it->second, std::move(bytes));
        }
        return arrived;
    }

    std::mutex mutex_; // guards the client and the receivers
    snd_seq_t* seq_ = nullptr;
    int client_ = -1;
    snd_midi_event_t* encoder_ = nullptr;
    snd_midi_event_t* decoder_ = nullptr;
    int wake_[2] = {-1, -1};
    std::map<int, std::shared_ptr<ReceiveFn>> receivers_; // by our port
    std::thread reader_;
};

AlsaInput::~AlsaInput() {
    backend_.closePort(port_);
}

AlsaOutput::~AlsaOutput() {
    backend_.closePort(port_);
}

void AlsaOutput::send(std::span<const uint8_t> message) {
    backend_.send(port_, message);
}

} // namespace

std::unique_ptr<MidiBackend> createAlsaBackend() {
    return std::make_unique<AlsaBackend>();
}

} // namespace lattiscope::midi
