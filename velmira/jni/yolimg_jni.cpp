// JNI entry points of class yolimg: crChart and getimage.
#include <cstring>

#include "velmira/charts/chart_request.h"
#include "velmira/charts/image_store.h"
#include "base/bounded_text.h"
#include "velmira/jni/jni_util.h"

using namespace velmira;
using velmira::jni::ScopedLocalRef;
using velmira::jni::ScopedUtfChars;

namespace {

// The rows of a request over the caller's String[]. The elements' local
// references are released a frame at a time (kFrameRefs rows), so that a
// table of any length holds at most kFrameRefs + 1 of them and a row costs
// three JNI calls when it fits the buffer.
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

  // The text replaces the element in the caller's own array, so Java sees it there afterwards. A
  // null text is stored as "". If the string cannot be made, the element keeps its old value.
  void write(int i, const char* text) override {
    if (i < 0 || i >= count_) return;
    ScopedLocalRef<jstring> s(env_, velmira::jni::new_string(env_, text));
    if (s.get() == nullptr) return;
    env_->SetObjectArrayElement(rows_, i, s.get());
    // The chart code may go on to further rows, and most JNI calls are not allowed while an
    // exception is pending, so it is cleared here.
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
  bool framed_ = false;  // a local frame of ours is open
  jint held_ = 0;        // row references in it
};

// Carries the environment into the plain callback through its void* context and brings the new
// array back out.
struct ByteArrayOut {
  JNIEnv* env;
  jbyteArray array;
};

// On failure the array stays null and the exception is cleared. A count of 0 gives an empty array,
// which Java can tell from null.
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
  // The array starts as null, so Java gets null if the callback is never called. It is not wrapped
  // in ScopedLocalRef, because deleting the reference on exit would invalidate the value being
  // returned.
  ByteArrayOut out{env, nullptr};
  charts::getimage(id, copy_to_java, &out);
  return out.array;
}

}  // extern "C"
