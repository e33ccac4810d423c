/*
 * Simulates a row of five masses joined by six springs between two fixed walls: audio pushes one
 * mass, and the displacement of another becomes the output. Raw parameter words, whether set one
 * at a time or loaded as a whole record, pass through the same mapping into record fields, which
 * the block processor bounds again and reads on each call. Positions, velocities, smoothed masses
 * and the last output gain sit directly behind the instance header and carry over between blocks.
 * Binding has to succeed before processing, because it puts that state at rest. A block that
 * produces a non-finite position is silenced and the chain starts again from rest.
 */
#include "engine/modules/spring_mass.h"
#include "engine/modules/dsp/dsp_common.h"

#include "engine/modules/parameter_table.h"
#include "engine/modules/setter_result.h"
#include "engine/program/connection.h"
#include "engine/program/module_glue.h"
#include "core/kernel_globals.h"
#include "core/pin_buffer.h"

#include <cmath>
#include <cstddef>

namespace CORVANE_ZELKO_NUVO
{

// The state is addressed directly behind the ModuleInstance header, so header, state and one pin
// pointer have to fit the block together. Growing the state too far fails the build here instead
// of overrunning memory.
static_assert(sizeof(ModuleInstance) + kSpringMassStateBytes + sizeof(PinBuffer*)
                  <= static_cast<size_t>(GetModuleInstancePayloadBytes(0)),
              "the spring-mass state and pin fit the pool block");

namespace
{

constexpr int kFrames = kKernelBlockFrames;
constexpr double kPi = 3.14159265358979323846;
constexpr ParameterUnitCode kUnitPlain = 13;

// Equal to kMaxMass, so when a wall and a mass are compared for the lighter neighbour, the wall
// never sets a lower bound than the mass does.
constexpr double kWallMass = 1e6;
constexpr double kMinMass = 1e-5;
constexpr double kMaxMass = 1e6;
constexpr double kMinDampingTime = 1e-9;
constexpr double kMaxDampingTime = 100.0;
constexpr double kMassSmoothing = 0.05;
constexpr double kStiffnessLimitFactor = 0.1;
constexpr double kMaxOutputGain = 1e4;
constexpr double kVelocityFloor = 1e-30;

// The single-precision base of the damping-time curve.
constexpr double kDampingBase = static_cast<double>(1999.9998779f);

// Elongation limits and rest offset of each spring type.
struct SpringTypeShape
{
    double lo;
    double hi;
    // Added to the distance between neighbours before limiting. With -1 the unit spacing of the
    // rest state gives zero force; with 0 the whole distance counts as elongation.
    double rest;
};

// Indexed by the stored spring type, so the order of the rows is part of the record's meaning.
constexpr SpringTypeShape kSpringTypes[kSpringMassTypeCount] = {
    {-1e10, 1e10, -1.0},
    {0.0, 1e10, 0.0},
    {-1e10, 0.0, 0.0},
};

// NaN gives the low end.
template <typename T>
T Limit(T inValue, T inLow, T inHigh)
{
    return inValue > inLow ? (inValue < inHigh ? inValue : inHigh) : inLow;
}

// Stored words are read as signed 16-bit values.
int32_t Signed16(int32_t inRaw)
{
    return static_cast<int16_t>(static_cast<uint16_t>(inRaw));
}

// Negative stored words give 0: a raw 0xFFFF reads as -1 and is limited to the low end.
float Fraction(int32_t inRaw)
{
    return Limit(static_cast<float>(Signed16(inRaw)) * kRawToFraction, 0.0f, 1.0f);
}

int32_t ClampIndex(int32_t inValue, int32_t inLast)
{
    return inValue < 0 ? 0 : (inValue > inLast ? inLast : inValue);
}

// Runs exponentially from 0.1 at x = 0 through about 1.095 at 0.5 to 12 at 1. The global mass and
// each mass's own value both use it, and processing multiplies the two.
float MassCurve(float inX)
{
    return std::pow(120.0f, inX) * 0.1f;
}

// (field, stored value) of a parameter; false for an index without one.
bool MapParameter(int32_t inRaw, int32_t inIndex, int32_t* outField, int32_t* outBits, float* outDisplay)
{
    const float x = Fraction(inRaw);
    // Float fields travel as their bit pattern, so setter and loader can store each kind of field
    // through SetRecordInt.
    auto asFloat = [&](int32_t inField, float inValue) {
        *outField = inField;
        *outBits = FloatBits(inValue);
        *outDisplay = inValue;
        return true;
    };
    auto asInt = [&](int32_t inField, int32_t inValue) {
        *outField = inField;
        *outBits = inValue;
        *outDisplay = static_cast<float>(inValue);
        return true;
    };
    switch (inIndex)
    {
    // Index parameters use the signed word itself, not the 0 to 1 fraction, and out-of-range words
    // go to the nearest valid index.
    case kSpringMassParam_INPUT_INDEX:
        return asInt(kSpringMassField_INPUT_MASS, ClampIndex(Signed16(inRaw), kSpringMassMassCount - 1));
    case kSpringMassParam_OUTPUT_INDEX:
        return asInt(kSpringMassField_OUTPUT_MASS, ClampIndex(Signed16(inRaw), kSpringMassMassCount - 1));
    case kSpringMassParam_MASS:
        return asFloat(kSpringMassField_MASS, MassCurve(x));
    case kSpringMassParam_STIFFNESS:
        return asFloat(kSpringMassField_STIFFNESS, std::pow(500.0f, x) * 1e6f);
    case kSpringMassParam_DAMPING:
        // Gives a time in seconds, from 0.0005 at x = 0 through about 0.022 at 0.5 to about 1 at x
        // = 1.
        return asFloat(kSpringMassField_DAMPING_TIME,
                       static_cast<float>(std::pow(kDampingBase, static_cast<double>(x)) * 5e-4));
    case kSpringMassParam_INPUT_GAIN:
        return asFloat(kSpringMassField_INPUT_GAIN, std::pow(500.0f, x) * 1e7f);
    case kSpringMassParam_OUTPUT_GAIN:
        return asFloat(kSpringMassField_OUTPUT_GAIN, x);
    // Subtracting 1e-20 makes x = 0 give exactly zero; x = 1 gives about 0.1.
    case kSpringMassParam_NONLINEARITY:
        return asFloat(kSpringMassField_NONLINEARITY,
                       static_cast<float>(std::pow(1e19, static_cast<double>(x)) * 1e-20 - 1e-20));
    default:
        break;
    }
    if (inIndex >= kSpringMassParam_MASS_OF && inIndex < kSpringMassParam_MASS_OF + kSpringMassMassCount)
        return asFloat(kSpringMassField_MASS_OF + (inIndex - kSpringMassParam_MASS_OF), MassCurve(x));
    if (inIndex >= kSpringMassParam_SPRING_STIFFNESS && inIndex <= kSpringMassParam_LAST)
    {
        // Stiffness and type alternate per spring: offset 4 is the stiffness of spring 2 and
        // offset 5 its type.
        const int32_t spring = (inIndex - kSpringMassParam_SPRING_STIFFNESS) / 2;
        if ((inIndex - kSpringMassParam_SPRING_STIFFNESS) % 2 == 0)
            return asFloat(kSpringMassField_SPRING_STIFFNESS + spring, std::pow(50.0f, x) * 0.1f);
        return asInt(kSpringMassField_SPRING_TYPE + spring, ClampIndex(Signed16(inRaw), kSpringMassTypeCount - 1));
    }
    return false;
}

// The default record's word for a loader reading a short record.
int32_t DefaultWord(int32_t inWord)
{
    if (inWord == kSpringMassParam_INPUT_INDEX)
        return 0;
    if (inWord == kSpringMassParam_OUTPUT_INDEX)
        return kSpringMassMassCount - 1;
    if (inWord < kSpringMassParam_SPRING_TYPE)
        return kRawParameterMax / 2;
    // Even offsets are stiffnesses and take the middle word; odd ones are types and take 0, the
    // type whose rest offset cancels the unit spacing.
    return (inWord - kSpringMassParam_SPRING_STIFFNESS) % 2 == 0 ? kRawParameterMax / 2 : 0;
}

// A NaN in the record comes out as inLow, so the arithmetic that follows starts from a finite
// number.
double RecordDouble(const void* inRecord, int32_t inField, double inLow, double inHigh)
{
    return Limit(static_cast<double>(GetRecordFloat(inRecord, inField)), inLow, inHigh);
}

// Distance past a bound, at most 1, shaped to ease into the limit.
double Shaped(double inDistance)
{
    const double d = inDistance < 1.0 ? inDistance : 1.0;
    // Rises from 0 to 1 and is flat at d = 1, so the result joins the cap without a corner; d =
    // 0.5 gives 0.6875. Callers pass a positive distance.
    return (1.5 - 0.5 * d * d) * d;
}

double SoftLimit(double inElongation, const SpringTypeShape& inShape)
{
    if (inElongation > inShape.hi)
        return inShape.hi + Shaped(inElongation - inShape.hi);
    if (inElongation < inShape.lo)
        return inShape.lo + Shaped(inShape.lo - inElongation);
    return inElongation;
}

// Puts the masses at 1 to 5, one unit apart between walls at 0 and 6. The zero gain makes the next
// processed block fade in from silence.
void RestState(SpringMassState* ioState)
{
    for (int k = 0; k < kSpringMassMassCount; ++k)
    {
        ioState->mPosition[k] = static_cast<double>(k + 1);
        ioState->mVelocity[k] = 0.0;
        ioState->mMass[k] = 1.0;
    }
    ioState->mOutputGain = 0.0;
}

} // namespace

SpringMassState* GetSpringMassState(ModuleInstance* inInstance)
{
    if (inInstance == nullptr || GetModuleInstanceType(inInstance) != kModuleTypeId_SPRING_MASS)
        return nullptr;
    return reinterpret_cast<SpringMassState*>(reinterpret_cast<uint8_t*>(inInstance) + sizeof(ModuleInstance));
}

int32_t SpringMass_Bind(ModuleInstance* ioInstance, void* inRecord, int32_t inVoiceIndex, int32_t inTypeId,
                        KernelGlobals* inGlobals)
{
    // Runs before the state lookup, which checks the instance's type id. Any failure returns -1,
    // and the state is reset only once both the lookup and the record check pass.
    if (BindModuleCommon(ioInstance, inRecord, inVoiceIndex, inTypeId, inGlobals) == nullptr)
        return -1;
    SpringMassState* const state = GetSpringMassState(ioInstance);
    if (state == nullptr || inRecord == nullptr)
        return -1;
    RestState(state);
    return 0;
}

int32_t SpringMass_Process(ModuleInstance* ioInstance, const Connection* inConnections, PinBuffer* const* inSources,
                           const int32_t* inPinCounts)
{
    SpringMassState* const state = GetSpringMassState(ioInstance);
    if (state == nullptr)
        return 0;
    PinBuffer* const pin = GetModulePin(ioInstance, kSpringMassOutput_OUT);
    PinBuffer* const output = IsWritablePin(pin) ? pin : nullptr;
    const void* const record = ioInstance->mRecord;
    KernelGlobals* const globals = ioInstance->mGlobals;
    int32_t counts[kSpringMassInputCount];
    const bool wired = inConnections != nullptr && inSources != nullptr && inPinCounts != nullptr;
    BoundPinCounts(wired ? inPinCounts : nullptr, kSpringMassInputCount, counts);
    const int32_t audioCount = counts[kSpringMassInput_AUDIO];
    // The audioCount test stands before inSources[0], so a null inSources is not read as long as
    // BoundPinCounts yields zero for a null count array. This path leaves the chain's state
    // untouched.
    if (output == nullptr || record == nullptr || globals == nullptr || audioCount == 0 || inSources[0] == nullptr)
    {
        if (output != nullptr)
            FillPinBuffer(output, 0.0f);
        return 0;
    }

    // Only the first audio source drives the chain. Non-finite samples become 0, since one would
    // otherwise spread through the springs to the other masses.
    double excitation[kFrames];
    for (int i = 0; i < kFrames; ++i)
        excitation[i] = FiniteOrZero(inSources[0]->mValues[i]);

    PinFrame frames[kSpringMassInputCount - 1];
    // Connections and sources are grouped by input with audio first, so skipping audioCount
    // entries reaches the control inputs. Frames therefore start at the input after audio, hence
    // the - 1 below, and only their first value is used for the block.
    GatherModuleInputs(ioInstance, inConnections + audioCount, inSources + audioCount,
                       counts + kSpringMassInput_AM, kSpringMassInputCount - 1, frames);
    const double am = FiniteOrZero(frames[kSpringMassInput_AM - 1].mValues[0]);
    const double massIn = FiniteOrZero(frames[kSpringMassInput_MASS - 1].mValues[0]);
    const double stiffIn = FiniteOrZero(frames[kSpringMassInput_STIF - 1].mValues[0]);
    const double dampIn = FiniteOrZero(frames[kSpringMassInput_DAMP - 1].mValues[0]);

    const double rate = globals->mRate.mSampleRate > 0.0f ? globals->mRate.mSampleRate : 44100.0;
    const double T = 1.0 / rate;

    // Stored fields are bounded here too: whole records arrive from the GUI side.
    const int32_t inputMass = ClampIndex(GetRecordInt(record, kSpringMassField_INPUT_MASS), kSpringMassMassCount - 1);
    const int32_t outputMass = ClampIndex(GetRecordInt(record, kSpringMassField_OUTPUT_MASS), kSpringMassMassCount - 1);
    const double inputGain = RecordDouble(record, kSpringMassField_INPUT_GAIN, 0.0, 1e10);
    const double outputGain = RecordDouble(record, kSpringMassField_OUTPUT_GAIN, 0.0, 1.0);
    const double dampingTime = RecordDouble(record, kSpringMassField_DAMPING_TIME, 0.0, kMaxDampingTime);
    const double stiffness = RecordDouble(record, kSpringMassField_STIFFNESS, 0.0, 1e10);
    const double globalMass = RecordDouble(record, kSpringMassField_MASS, 0.0, 1e3);

    // Masses glide to their targets.
    double inverseMass[kSpringMassMassCount];
    for (int k = 0; k < kSpringMassMassCount; ++k)
    {
        const double own = RecordDouble(record, kSpringMassField_MASS_OF + k, 0.0, 1e3);
        const double target = Limit(own * globalMass * (1.0 + massIn), kMinMass, kMaxMass);
        const double smoothed = Limit(state->mMass[k], kMinMass, kMaxMass);
        // Both terms lie between kMinMass and kMaxMass, so the blend does too and the reciprocal
        // below cannot divide by zero.
        state->mMass[k] = smoothed * (1.0 - kMassSmoothing) + target * kMassSmoothing;
        inverseMass[k] = 1.0 / state->mMass[k];
    }

    // A damping time under one sample would turn the series below past
    // -1 (and, far below, into huge values): it stays at one sample, where
    // the factor is 1/3.
    const double tau = Limit(dampingTime * (1.0 + dampIn), std::fmax(kMinDampingTime, T), kMaxDampingTime);
    // The next line is the third-order series of e^y, the velocity kept per sample. With tau =
    // 0.01 s at 44100 Hz, y is about -0.00227 and the factor about 0.9977.
    const double y = -T / tau;
    const double damping = 1.0 + y + y * y * 0.5 + y * y * y * (1.0 / 6.0);

    double springK[kSpringMassSpringCount];
    const SpringTypeShape* shapes[kSpringMassSpringCount];
    // Caps a spring at about 0.987 times the lighter neighbour's mass over T squared. Two such
    // springs on each mass keep the linear chain just under the limit of 4 (about 3.95) beyond
    // which this stepping scheme diverges. Raising the factor uses up that margin.
    const double limitScale = kPi * kPi * rate * rate * kStiffnessLimitFactor;
    for (int j = 0; j < kSpringMassSpringCount; ++j)
    {
        const double left = j == 0 ? kWallMass : state->mMass[j - 1];
        const double right = j == kSpringMassSpringCount - 1 ? kWallMass : state->mMass[j];
        const double M = left < right ? left : right;
        const double w = M * limitScale;
        const double own = RecordDouble(record, kSpringMassField_SPRING_STIFFNESS + j, 0.0, 1e3);
        const double u = Limit(stiffness * own * (1.0 + stiffIn), 0.0, w);
        const double A = u / w;
        // Bends the requested stiffness smoothly into the cap w: A = 0.5 gives 0.6875 w and A = 1
        // gives w, while small values come out about 1.5 times the request.
        springK[j] = (1.5 - 0.5 * A * A) * A * w;
        shapes[j] = &kSpringTypes[ClampIndex(GetRecordInt(record, kSpringMassField_SPRING_TYPE + j),
                                             kSpringMassTypeCount - 1)];
    }

    double gain = Limit(state->mOutputGain, -kMaxOutputGain, kMaxOutputGain);
    const double gainTarget = Limit((1.0 + am) * outputGain, -kMaxOutputGain, kMaxOutputGain);
    // Ramps the gain linearly over the block to avoid a step. The last sample is one step short of
    // the target, which the next block then starts from.
    const double gainStep = (gainTarget - gain) * (1.0 / kFrames);

    double* const p = state->mPosition;
    double* const v = state->mVelocity;
    // The output mass's rest position, subtracted so that a chain at rest outputs zero rather than
    // a constant offset.
    const double rest = static_cast<double>(outputMass + 1);
    float* const out = output->mValues;
    bool finite = true;
    for (int i = 0; i < kFrames; ++i)
    {
        double F[kSpringMassSpringCount];
        F[0] = SoftLimit(p[0] + shapes[0]->rest, *shapes[0]) * springK[0];
        for (int j = 1; j < kSpringMassMassCount; ++j)
            F[j] = SoftLimit(p[j] - p[j - 1] + shapes[j]->rest, *shapes[j]) * springK[j];
        // The far wall sits at 6.0. The 5, 4 and 6.0 are written out for five masses, so changing
        // the mass count means changing them too.
        F[5] = SoftLimit(6.0 - p[4] + shapes[5]->rest, *shapes[5]) * springK[5];

        // All forces are taken from the old positions before any mass moves; merging this with the
        // update loop would make the result depend on mass order. Each mass is pulled right by the
        // spring after it and left by the one before.
        double force[kSpringMassMassCount];
        for (int k = 0; k < kSpringMassMassCount; ++k)
            force[k] = F[k + 1] - F[k];
        force[inputMass] += excitation[i] * inputGain;

        for (int k = 0; k < kSpringMassMassCount; ++k)
        {
            // Velocity is updated first and the position then uses the new value. This order is
            // what the stiffness cap relies on; stepping position with the old velocity would add
            // energy.
            v[k] = (force[k] * T * inverseMass[k] + v[k]) * damping;
            double position = p[k] + v[k] * T;
            // A mass that reaches the limit stops there (NaN fails both tests).
            if (!(position <= kSpringMassPositionLimit && position >= -kSpringMassPositionLimit))
            {
                // A finite overshoot only stops the mass at the limit, whereas NaN or infinity
                // marks the whole block for a reset. The loop still finishes with bounded
                // positions.
                finite = finite && std::isfinite(position);
                position = Limit(position, -kSpringMassPositionLimit, kSpringMassPositionLimit);
                v[k] = 0.0;
            }
            p[k] = position;
        }

        out[i] = static_cast<float>((p[outputMass] - rest) * gain);
        gain += gainStep;
    }

    // Returns before gainTarget is stored, so the zero gain from RestState stands and the next
    // block fades in.
    if (!finite)
    {
        RestState(state);
        FillPinBuffer(output, 0.0f);
        return 0;
    }
    // Clears tiny velocities once per block, so a decaying chain settles at zero instead of
    // drifting toward subnormal numbers, which can be slow to compute.
    for (int k = 0; k < kSpringMassMassCount; ++k)
        if (std::fabs(v[k]) < kVelocityFloor)
            v[k] = 0.0;
    state->mOutputGain = gainTarget;
    return 0;
}

namespace
{

// An index without a mapping returns false with neither the record nor the result touched.
inline bool ApplySpringMassParameter(int32_t inRawValue, int32_t inParamIndex, void* ioRuntimeRecord,
                              const KernelGlobals*, SetterResult* outResult)
{
    int32_t field = 0;
    int32_t bits = 0;
    float display = 0.0f;
    if (!MapParameter(inRawValue, inParamIndex, &field, &bits, &display))
        return false;
    SetRecordInt(ioRuntimeRecord, field, bits);
    ReportOneField(outResult, field, bits, display, kUnitPlain);
    return true;
}

} // namespace

VEK_DEFINE_APPLY_SETTER(SpringMass, &ApplySpringMassParameter)

void SpringMass_LoadRecord(const void* inRecordAddress, int32_t inSizeWords, void* ioRuntimeRecord,
                           KernelGlobals* inGlobals)
{
    (void)inGlobals;
    // A null or empty source leaves the runtime record as it was; defaults fill in only when at
    // least one word is present.
    if (inRecordAddress == nullptr || ioRuntimeRecord == nullptr || inSizeWords <= 0)
        return;
    // Word positions in the record equal parameter indices, so a loaded word and the same value
    // sent through the setter end in the same field with the same bits.
    for (int32_t word = kSpringMassParam_INPUT_INDEX; word <= kSpringMassParam_LAST; ++word)
    {
        // A short record keeps the default words.
        const int32_t raw = word < inSizeWords ? ReadLoaderWord(inRecordAddress, word) : DefaultWord(word);
        int32_t field = 0;
        int32_t bits = 0;
        float display = 0.0f;
        if (MapParameter(raw, word, &field, &bits, &display))
            SetRecordInt(ioRuntimeRecord, field, bits);
    }
}

// Ties both functions to the type id that GetSpringMassState checks; under another id the lookup
// would return null and binding would fail.
void RegisterSpringMassKernels()
{
    ModuleOperations operations;
    operations.mBind = &SpringMass_Bind;
    operations.mProcess = &SpringMass_Process;
    RegisterModuleOperations(kModuleTypeId_SPRING_MASS, operations);
}

} // namespace CORVANE_ZELKO_NUVO
