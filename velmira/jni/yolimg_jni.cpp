// JNI entry points of class yolimg: crChart and getimage.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "velmira/charts/chart_request.h"
#include "velmira/charts/image_store.h"
#include "base/bounded_text.h"
#include "velmira/jni/jni_util.h"

using namespace velmira;
using velmira::jni::ScopedLocalRef;
using velmira::jni::ScopedUtfChars;

namespace {

// A large table's texts taken from Java in one piece: String.join of all
// rows with U+0000 between them, converted once, then split here. Modified
// UTF-8 is a text's units encoded one by one, so each row's bytes are what
// the row alone converts to; U+0000 is the only unit whose bytes hold 0xC0.
// A table with a null element, a row that holds U+0000 or a failure on the
// way gives nothing: its rows are then read one by one.
class JoinedRows {
 public:
  // Tries to take the rows of `rows` (count elements); false when it could
  // not. Leaves no exception and no local reference behind.
  bool take(JNIEnv* env, jobjectArray rows, int count) {
    if (env->PushLocalFrame(16) != 0) {
      env->ExceptionClear();
      return false;
    }
    const bool ok = take_in_frame(env, rows, count);
    if (env->ExceptionCheck()) env->ExceptionClear();
    env->PopLocalFrame(nullptr);
    if (!ok) clear();
    return ok;
  }

  // The modified UTF-8 of row i (0 <= i < count) and its length.
  const char* row(int i, std::size_t* size) const {
    const std::size_t begin = starts_[static_cast<std::size_t>(i)];
    *size = starts_[static_cast<std::size_t>(i) + 1] - kSeparatorBytes - begin;
    return bytes_.get() + begin;
  }

  void clear() {
    bytes_.reset();
    starts_.clear();
    starts_.shrink_to_fit();
  }

 private:
  static constexpr std::size_t kSeparatorBytes = 2;  // U+0000 as C0 80
  // Longest joined text taken, in UTF-16 units: its bytes stay within jsize.
  static constexpr jsize kMaxUnits = 0x2AAAAAAA;

  bool take_in_frame(JNIEnv* env, jobjectArray rows, int count) {
    jclass arrays = env->FindClass("java/util/Arrays");
    if (arrays == nullptr) return false;
    jmethodID as_list = env->GetStaticMethodID(arrays, "asList", "([Ljava/lang/Object;)Ljava/util/List;");
    if (as_list == nullptr) return false;
    jclass list_class = env->FindClass("java/util/List");
    if (list_class == nullptr) return false;
    jmethodID contains = env->GetMethodID(list_class, "contains", "(Ljava/lang/Object;)Z");
    if (contains == nullptr) return false;
    jobject list = env->CallStaticObjectMethod(arrays, as_list, rows);
    if (list == nullptr || env->ExceptionCheck()) return false;
    const jboolean has_null = env->CallBooleanMethod(list, contains, nullptr);
    if (env->ExceptionCheck() || has_null) return false;

    jclass string_class = env->FindClass("java/lang/String");
    if (string_class == nullptr) return false;
    jmethodID join = env->GetStaticMethodID(
        string_class, "join", "(Ljava/lang/CharSequence;[Ljava/lang/CharSequence;)Ljava/lang/String;");
    if (join == nullptr) return false;
    jstring separator = env->NewStringUTF("\xC0\x80");
    if (separator == nullptr) return false;
    auto joined = static_cast<jstring>(env->CallStaticObjectMethod(string_class, join, separator, rows));
    if (joined == nullptr || env->ExceptionCheck()) return false;

    const jsize units = env->GetStringLength(joined);
    if (units < 0 || units > kMaxUnits) return false;
    const jsize size = env->GetStringUTFLength(joined);
    if (size < 0) return false;
    const auto n = static_cast<std::size_t>(size);
    bytes_.reset(new (std::nothrow) char[n + kSeparatorBytes + 1]);
    if (bytes_ == nullptr) return false;
    env->GetStringUTFRegion(joined, 0, units, bytes_.get());
    if (env->ExceptionCheck()) return false;
    // A separator after the last row too, so that every row ends alike.
    bytes_[n] = '\xC0';
    bytes_[n + 1] = '\x80';
    bytes_[n + 2] = '\0';

    starts_.reserve(static_cast<std::size_t>(count) + 1);
    starts_.push_back(0);
    const char* p = bytes_.get();
    const char* end = p + n + kSeparatorBytes;
    while (p < end) {
      const auto* c = static_cast<const char*>(std::memchr(p, '\xC0', static_cast<std::size_t>(end - p)));
      if (c == nullptr) break;
      p = c + kSeparatorBytes;
      starts_.push_back(static_cast<std::size_t>(p - bytes_.get()));
    }
    // One separator per row, else a row held U+0000.
    return starts_.size() == static_cast<std::size_t>(count) + 1;
  }

  std::unique_ptr<char[]> bytes_;
  std::vector<std::size_t> starts_;  // of each row, and one past the last
};

// The rows of a request over the caller's String[]. A table of kJoinedRows
// rows or more is taken in one piece (JoinedRows) at the first read, until
// a row is written. Otherwise each row is fetched on its own, its local
// reference released a frame at a time (kFrameRefs rows), so that a table
// of any length holds at most kFrameRefs + 1 of them and a row costs three
// JNI calls when it fits the buffer.
//
// Used by the thread of the native call; release() ends the last frame and
// must run before the call makes the local reference it returns.
class JavaRows final : public charts::ChartRows {
 public:
  JavaRows(JNIEnv* env, jobjectArray rows) : env_(env), rows_(rows) {
    count_ = rows_ != nullptr ? env_->GetArrayLength(rows_) : 0;
  }
  ~JavaRows() override { release(); }
  JavaRows(const JavaRows&) = delete;
  JavaRows& operator=(const JavaRows&) = delete;

  int count() override { return count_; }

  bool read(int i, char* buf, std::size_t cap) override {
    if (i < 0 || i >= count_ || cap == 0) return false;
    if (!joined_tried_) {
      joined_tried_ = true;
      joined_ready_ = count_ >= kJoinedRows && joined_.take(env_, rows_, count_);
    }
    if (joined_ready_) {
      // Cut at cap - 1 bytes, as copy_text cuts.
      std::size_t size = 0;
      const char* text = joined_.row(i, &size);
      if (size > cap - 1) size = cap - 1;
      std::memcpy(buf, text, size);
      buf[size] = '\0';
      return true;
    }
    open_frame();
    auto s = static_cast<jstring>(env_->GetObjectArrayElement(rows_, i));
    if (s == nullptr) return false;
    const bool ok = convert(s, buf, cap);
    if (framed_) {
      ++held_;
    } else {
      env_->DeleteLocalRef(s);
    }
    return ok;
  }

  void write(int i, const char* text) override {
    if (i < 0 || i >= count_) return;
    // Rows read after a write come from the array itself.
    if (joined_ready_) {
      joined_ready_ = false;
      joined_.clear();
    }
    ScopedLocalRef<jstring> s(env_, velmira::jni::new_string(env_, text));
    if (s.get() == nullptr) return;
    env_->SetObjectArrayElement(rows_, i, s.get());
    if (env_->ExceptionCheck()) {
      env_->ExceptionDescribe();
      env_->ExceptionClear();
    }
  }

  // Releases the references of the rows read so far.
  void release() {
    if (!framed_) return;
    env_->PopLocalFrame(nullptr);
    framed_ = false;
    held_ = 0;
  }

 private:
  static constexpr jint kFrameRefs = 256;
  // Tables from this many rows on are taken in one piece (JoinedRows).
  static constexpr int kJoinedRows = 64;

  // Makes room for the next row's reference: a new frame when none is
  // open or the open one is full. Without a frame (the VM had no room for
  // one) each reference is deleted after its row.
  void open_frame() {
    if (framed_ && held_ < kFrameRefs) return;
    release();
    if (env_->PushLocalFrame(kFrameRefs + 1) == 0) {
      framed_ = true;
    } else if (env_->ExceptionCheck()) {
      env_->ExceptionClear();
    }
  }

  // The modified UTF-8 of s into buf, cut at cap - 1 bytes as copy_text
  // cuts. False when the VM cannot give the text.
  bool convert(jstring s, char* buf, std::size_t cap) {
    const jsize units = env_->GetStringLength(s);
    const auto n = static_cast<std::size_t>(units);
    // A UTF-16 unit takes 1 to 3 bytes. When the longest text fits, the
    // region (the whole string, which cannot fail) goes straight into buf.
    // Its end is found here, not from a terminator the VM need not write:
    // the bytes it may write beyond the first n are zeroed first, and
    // modified UTF-8 holds no zero byte.
    if (units >= 0 && n < cap / 3) {
      std::memset(buf + n, 0, 2 * n + 1);
      env_->GetStringUTFRegion(s, 0, units, buf);
      buf[n + std::strlen(buf + n)] = '\0';
      return true;
    }
    // A longer row: the exact size decides.
    const jsize bytes = env_->GetStringUTFLength(s);
    if (bytes >= 0 && static_cast<std::size_t>(bytes) < cap) {
      env_->GetStringUTFRegion(s, 0, units, buf);
      if (env_->ExceptionCheck()) {
        env_->ExceptionClear();
        buf[0] = '\0';
        return false;
      }
      buf[bytes] = '\0';
      return true;
    }
    // A row longer than buf is cut at cap - 1 bytes.
    ScopedUtfChars chars(env_, s);
    if (chars.is_null()) {
      if (env_->ExceptionCheck()) env_->ExceptionClear();
      return false;
    }
    copy_text(buf, cap, chars.get());
    return true;
  }

  JNIEnv* env_;
  jobjectArray rows_;
  int count_ = 0;
  JoinedRows joined_;
  bool joined_tried_ = false;
  bool joined_ready_ = false;
  bool framed_ = false;  // a local frame of ours is open
  jint held_ = 0;        // row references in it
};

struct ByteArrayOut {
  JNIEnv* env;
  jbyteArray array;
};

void copy_to_java(void* ctx, const unsigned char* bytes, int count) {
  auto* out = static_cast<ByteArrayOut*>(ctx);
  out->array = out->env->NewByteArray(count);
  if (out->array == nullptr) {
    if (out->env->ExceptionCheck()) {
      out->env->ExceptionDescribe();
      out->env->ExceptionClear();
    }
    return;
  }
  out->env->SetByteArrayRegion(out->array, 0, count, reinterpret_cast<const jbyte*>(bytes));
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL VELMIRA_REMOTE(yolimg_crChart)(
    JNIEnv* env, jclass, jstring file, jstring type, jint width, jint height, jint columns,
    jstring labels, jint leftMargin, jint rightMargin, jint topMargin, jint bottomMargin,
    jint yLabels, jint xLabels, jint border, jint labelDivisor, jobjectArray rows) {
  ScopedUtfChars file_text(env, file);
  ScopedUtfChars type_text(env, type);
  ScopedUtfChars label_text(env, labels);
  charts::ChartArgs args;
  args.file = file_text.get();
  args.type = type_text.get();
  args.width = width;
  args.height = height;
  args.columns = columns;
  args.labels = label_text.get();
  args.left_margin = leftMargin;
  args.right_margin = rightMargin;
  args.top_margin = topMargin;
  args.bottom_margin = bottomMargin;
  args.y_labels = yLabels;
  args.x_labels = xLabels;
  args.border = border;
  args.label_divisor = labelDivisor;
  char result[charts::kChartResultCap];
  {
    JavaRows table(env, rows);
    charts::cr_chart(args, table, result, sizeof result);
  }
  return velmira::jni::new_string(env, result);
}

JNIEXPORT jbyteArray JNICALL VELMIRA_REMOTE(yolimg_getimage)(JNIEnv* env, jclass, jint id) {
  ByteArrayOut out{env, nullptr};
  charts::getimage(id, copy_to_java, &out);
  return out.array;
}

}  // extern "C"
