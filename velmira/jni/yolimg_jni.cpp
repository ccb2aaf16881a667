// JNI entry points of class yolimg: crChart and getimage.
#include "velmira/charts/chart_request.h"
#include "velmira/charts/image_store.h"
#include "base/bounded_text.h"
#include "velmira/jni/jni_util.h"

using namespace velmira;
using velmira::jni::ScopedLocalRef;
using velmira::jni::ScopedUtfChars;

namespace {

// The rows of a request over the caller's String[]. Every element is
// fetched and released on its own, so that a table of any length holds at
// most two local references at a time.
class JavaRows final : public charts::ChartRows {
 public:
  JavaRows(JNIEnv* env, jobjectArray rows) : env_(env), rows_(rows) {
    count_ = rows_ != nullptr ? env_->GetArrayLength(rows_) : 0;
  }

  int count() override { return count_; }

  bool read(int i, char* buf, std::size_t cap) override {
    if (i < 0 || i >= count_) return false;
    ScopedLocalRef<jstring> s(env_, static_cast<jstring>(env_->GetObjectArrayElement(rows_, i)));
    if (s.get() == nullptr) return false;
    // A row that fits is converted straight into buf: no copy of the
    // string is made and freed for each row. The region is the same
    // modified UTF-8 that GetStringUTFChars gives.
    const jsize bytes = env_->GetStringUTFLength(s.get());
    if (bytes >= 0 && static_cast<std::size_t>(bytes) < cap) {
      env_->GetStringUTFRegion(s.get(), 0, env_->GetStringLength(s.get()), buf);
      if (env_->ExceptionCheck()) {
        env_->ExceptionClear();
        buf[0] = '\0';
        return false;
      }
      buf[bytes] = '\0';
      return true;
    }
    // A row longer than buf is cut at cap - 1 bytes, as copy_text cuts.
    ScopedUtfChars chars(env_, s.get());
    if (chars.is_null()) return false;
    copy_text(buf, cap, chars.get());
    return true;
  }

  void write(int i, const char* text) override {
    if (i < 0 || i >= count_) return;
    ScopedLocalRef<jstring> s(env_, velmira::jni::new_string(env_, text));
    if (s.get() == nullptr) return;
    env_->SetObjectArrayElement(rows_, i, s.get());
    if (env_->ExceptionCheck()) {
      env_->ExceptionDescribe();
      env_->ExceptionClear();
    }
  }

 private:
  JNIEnv* env_;
  jobjectArray rows_;
  int count_ = 0;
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
  JavaRows table(env, rows);
  char result[charts::kChartResultCap];
  charts::cr_chart(args, table, result, sizeof result);
  return velmira::jni::new_string(env, result);
}

JNIEXPORT jbyteArray JNICALL VELMIRA_REMOTE(yolimg_getimage)(JNIEnv* env, jclass, jint id) {
  ByteArrayOut out{env, nullptr};
  charts::getimage(id, copy_to_java, &out);
  return out.array;
}

}  // extern "C"
