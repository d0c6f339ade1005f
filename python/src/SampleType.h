#pragma once

namespace sonoloom::python {

// The dtypes audio comes in: float32 and float64 at ±1.0 full scale, int16 scaled by 32768.
enum class SampleType { Float32, Float64, Int16 };

}  // namespace sonoloom::python
