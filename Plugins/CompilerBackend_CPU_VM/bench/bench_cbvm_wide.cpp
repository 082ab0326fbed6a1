// Particles per second of a typical update program, run through the generic,
// AVX and AVX2 tables (chosen by masking the enabled features), against a
// hand-written loop doing the same work in the same binary:
//   ld position, velocity, age
//   velocity = gravity x dt + velocity; position = velocity x dt + position (madd)
//   age = age + dt
//   size = clamp(curve(age), 0.1, 0.9), the curve a native piecewise-linear
//          sampler reached by one batch call
//   st position, velocity, age, size
// And the run loop's cost per instruction at batches of 8 and 64k, and the
// generic and AVX2 loads of broadcast, repacked, odd-strided and gathered
// streams.
#include <benchmark/benchmark.h>

#include "bench_kernel_boot.h"

#include "cbvm_bytecode.h"
#include "cbvm_meta_ops.h"
#include "cbvm_program.h"
#include "cbvm_registers.h"

#include "cp_cpu_bindings.h"
#include "kr_caps_cpu.h"
#include "kr_log.h"
#include "kr_message_stream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Builds complete program blobs by hand, loads them through the public loader and times Run on
	// them. The update benchmark shares one linked program across its variants and, before timing,
	// checks one run against the hand loop for exact equality, so both sides must do the same
	// arithmetic in the same order. SelectTable picks the handler table by changing the
	// processor's enabled features, which is state shared by the whole process. Benchmarks that
	// narrow it set it back to all features after their timed loop. The hand loops and the program
	// reach the curve through the same compiled batch function.
	enum : u32 { CR = 0, VR = 1, IR = 2, SR = 3 };

	void	PutU32(std::vector<u8> &out, u32 v) { u8 b[4]; CBVM::WriteU32(b, v); out.insert(out.end(), b, b + 4); }
	// Low byte first, the same order Instruction operands use for external numbers; values above
	// 65535 would be cut.
	void	PutU16(std::vector<u8> &out, u32 v) { out.push_back(u8(v)); out.push_back(u8(v >> 8)); }
	u32		Reg(u32 index, u32 regClass, s32 type) { return index | (regClass << 21) | (u32(type + 1) << 24); }
	// Copies the float's bit pattern so constants can be written as words.
	u32		Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	constexpr float	kDt = 1.0f / 60.0f;
	constexpr float	kGravity[3] = { 0.0f, -9.81f, 0.0f };
	constexpr float	kLow = 0.1f, kHigh = 0.9f;

	// A piecewise-linear curve over [0, 4] in 16 segments.
	struct SCurve
	{
		// Sixteen segments need seventeen keys, because each segment reads the key at both of its
		// ends.
		float	m_Keys[17];
		// Gives an uneven but fixed curve, from about 0.3 (key 5) to about 0.9 (key 2).
		SCurve() { for (u32 i = 0; i <= 16; ++i) m_Keys[i] = 0.5f + 0.4f * float((i * 7) % 5) / 4.0f - 0.2f * float(i % 2); }
	};
	const SCurve	g_Curve;

	QW_FORCEINLINE float	SampleCurve(const SCurve &curve, float t)
	{
		// Four segments per unit of t. The cap just under 16 keeps i at 15 or less, so i + 1 never
		// passes the last key. Inputs outside [0, 4] take the value at or next to the nearer end.
		// For t = 1.3, x = 5.2, i = 5 and f = 0.2; keys 0.3 and 0.7 give 0.38.
		const float	x = std::min(std::max(t * 4.0f, 0.0f), 15.999f);
		const u32	i = u32(x);
		const float	f = x - float(i);
		return curve.m_Keys[i] + (curve.m_Keys[i + 1] - curve.m_Keys[i]) * f;
	}
	// Kept out of line so that the baseline loop, the AVX2 loop and the program's stub all call
	// one compiled body. The curve then costs the same on each side and the comparison shows the
	// rest of the work.
	QW_NOINLINE void	SampleCurveBatch(const SCurve &curve, float *out, const float *ages, u32 count)
	{
		for (u32 i = 0; i < count; ++i)
			out[i] = SampleCurve(curve, ages[i]);
	}

	// The native side of the batch call: (result view, age view).
	void	CurveStub(void *const *list, u32, void *userData, void *)
	{
		// Slot 0 of the list is the result and slot 1 the argument. Both are read as packed
		// floats, and the count is taken from the result view.
		const CMetaOp_FunctionCall::SStridedMemoryViewRawStorage	*result = static_cast<const CMetaOp_FunctionCall::SStridedMemoryViewRawStorage*>(list[0]);
		const CMetaOp_FunctionCall::SStridedMemoryViewRawStorage	*ages = static_cast<const CMetaOp_FunctionCall::SStridedMemoryViewRawStorage*>(list[1]);
		// userData is the curve address that Load stored in the binding's m_Function.
		SampleCurveBatch(*static_cast<const SCurve*>(userData), static_cast<float*>(result->m_Data), static_cast<const float*>(ages->m_Data), result->m_Count);
	}

	struct SParticles
	{
		std::vector<float>	m_Position, m_Velocity, m_Age, m_Size;
		// The starting state depends only on n, so two instances of equal size begin identical;
		// SameAsHandLoop relies on that.
		explicit SParticles(u32 n) : m_Position(3 * n), m_Velocity(3 * n), m_Age(n), m_Size(n)
		{
			for (u32 i = 0; i < n; ++i)
			{
				for (u32 c = 0; c < 3; ++c)
				{
					m_Position[3 * i + c] = float(i % 97) * 0.1f * float(c + 1);
					m_Velocity[3 * i + c] = float(i % 13) * 0.05f - float(c);
				}
				// Ages start between 0 and 239 / 60 = 3.98, inside the curve's range. Repeated
				// timed runs push them past 4, where SampleCurve holds them at the end.
				m_Age[i] = float(i % 240) / 60.0f;
			}
		}
	};

	// The hand-written loop; the AVX2 build is the same source under the
	// instruction-set attribute.
	template<typename _Sampler>
	QW_FORCEINLINE void	HandUpdate(SParticles &p, u32 n, const _Sampler &sample)
	{
		float	*pos = p.m_Position.data(), *vel = p.m_Velocity.data(), *age = p.m_Age.data(), *size = p.m_Size.data();
		for (u32 i = 0; i < n; ++i)
		{
			for (u32 c = 0; c < 3; ++c)
			{
				// Velocity is updated first and the position line uses the new value, as the
				// program's two madd instructions do. Swapping them would change the positions and
				// fail the equality check.
				vel[3 * i + c] = kGravity[c] * kDt + vel[3 * i + c];
				pos[3 * i + c] = vel[3 * i + c] * kDt + pos[3 * i + c];
			}
		}
		// Ages are finished for the whole array before sampling, because the sampler takes them as
		// one batch.
		for (u32 i = 0; i < n; ++i)
			age[i] = age[i] + kDt;
		// Writes raw curve values into size, which the next loop then clamps in place.
		sample(size, age, n);
		for (u32 i = 0; i < n; ++i)
			size[i] = std::min(std::max(size[i], kLow), kHigh);
	}
	struct SBatchSampler { void operator()(float *out, const float *ages, u32 n) const { SampleCurveBatch(g_Curve, out, ages, n); } };

	// HandUpdate is forced inline into this function and the next, so its loops are compiled once
	// per instruction set. Keeping both wrappers out of line preserves that split.
	QW_NOINLINE void	HandUpdateBaseline(SParticles &p, u32 n) { HandUpdate(p, n, SBatchSampler()); }
	QW_NOINLINE QW_TARGET_AVX2 void	HandUpdateAVX2(SParticles &p, u32 n) { HandUpdate(p, n, SBatchSampler()); }

	// cr0 gravity (float3), cr1 dt (float3), cr2 dt (float), cr3 low, cr4 high;
	// ir0 position, ir1 velocity (float3), ir2 age, ir3 size (float).
	std::vector<u8>	UpdateBlob()
	{
		std::vector<u8>	code;
		const u32	pos = Reg(0, IR, BaseType_Float3), vel = Reg(1, IR, BaseType_Float3), age = Reg(2, IR, BaseType_Float), size = Reg(3, IR, BaseType_Float);
		const u32	gravity = Reg(0, CR, BaseType_Float3), dt3 = Reg(1, CR, BaseType_Float3), dt = Reg(2, CR, BaseType_Float);
		const u32	low = Reg(3, CR, BaseType_Float), high = Reg(4, CR, BaseType_Float);
		// One opcode byte, a register word and a 16-bit external number: 7 bytes per load or
		// store.
		auto	ld = [&](u32 reg, u32 ext) { code.push_back(CBVM::MetaOp_Load); PutU32(code, reg); PutU16(code, ext); };
		auto	st = [&](u32 reg, u32 ext) { code.push_back(CBVM::MetaOp_Store); PutU32(code, reg); PutU16(code, ext); };
		auto	op = [&](u32 opcode, std::initializer_list<u32> words) { code.push_back(u8(opcode)); for (u32 w : words) PutU32(code, w); };
		ld(pos, 0);
		ld(vel, 1);
		ld(age, 2);
		// The result register is also the last source, so the sum is accumulated in place. The
		// next instruction depends on this one having stored the new velocity.
		op(CBVM::MetaOp_MulAdd, { vel, gravity, dt3, vel });
		op(CBVM::MetaOp_MulAdd, { pos, vel, dt3, pos });
		op(CBVM::MetaOp_Add, { age, age, dt });
		// call size (result view) = curve(age view), batch count, no external.
		code.push_back(CBVM::MetaOp_Call);
		// The call is written by hand because it mixes bytes, 16-bit values and words, which the
		// op helper cannot emit.
		code.push_back(u8(CMetaOp_FunctionCall::CallFlags(true, true, true)));
		PutU16(code, 0xFFFF);
		PutU16(code, 0);
		code.push_back(1);
		PutU32(code, size);
		// The flags byte is derived from the argument's register word and comes directly before
		// that word.
		code.push_back(CMetaOp_FunctionCall::ArgumentFlags(age, true));
		PutU32(code, age);
		code.push_back(CBVM::MetaOp_Function3);
		code.push_back(u8(Compiler::IR::SOp_MathFunc3::Clamp));
		// Result first, then value, low and high. Size is both result and value, so it is clamped
		// in place after the call has filled it.
		for (u32 w : { size, size, low, high })
			PutU32(code, w);
		st(pos, 0);
		st(vel, 1);
		st(age, 2);
		st(size, 3);

		std::vector<u8>	blob;
		// Twelve instructions: three loads, two madds, an add, the call, the clamp and four
		// stores. This count sizes the table of words after the code, so a change to the program
		// must change all three uses of 12.
		PutU32(blob, 12);
		PutU32(blob, u32(code.size()));
		PutU32(blob, 12 * 4);
		PutU32(blob, 5 * 32);
		PutU32(blob, 0);
		// Register counts in class order CR, VR, IR, SR: five constants and four varying
		// registers.
		for (u32 c : { 5u, 0u, 4u, 0u })
			PutU32(blob, c);
		blob.insert(blob.end(), code.begin(), code.end());
		for (u32 i = 0; i < 12; ++i)
			PutU32(blob, i);
		const float	rows[5][3] = { { kGravity[0], kGravity[1], kGravity[2] }, { kDt, kDt, kDt }, { kDt, kDt, kDt }, { kLow, kLow, kLow }, { kHigh, kHigh, kHigh } };
		for (const float (&row)[3] : rows)
		{
			// Each constant fills 32 bytes by repeating its three components over eight lanes, so
			// gravity becomes 0, -9.81, 0, 0, -9.81, 0, 0, -9.81. For the scalar constants the row
			// holds one value throughout.
			for (u32 lane = 0; lane < 8; ++lane)
				PutU32(blob, Bits(row[lane % 3]));
		}
		return blob;
	}

	struct SUpdateProgram
	{
		std::vector<u8>					m_Blob = UpdateBlob();
		std::vector<SRuntimeExternal>	m_Externals;
		CStringId						m_Name;
		PCompilerBackendCPUProgram_VM	m_Program;

		bool	Load()
		{
			QwBench::BootKernel();
			CBVM::StartupThreadBuffers();
			// The binding table has to exist before the function is registered, and the
			// registration has to be done before Link is called at the end.
			if (!Compiler::CPUBindingTableExists())
				Compiler::CreateCPUBindingTable();
			Compiler::SCPUBinding	binding;
			// The stub is what gets called; the curve goes in the function field and comes back to
			// the stub as userData. The const_cast only fits the field's type, as CurveStub casts
			// back to const.
			binding.m_CallStub = reinterpret_cast<void*>(&CurveStub);
			binding.m_Function = const_cast<SCurve*>(&g_Curve);
			Compiler::RegisterCPUFunction(CStringView("BenchWide"), CStringView("curve"), binding);
			// Joins the two names registered above with a colon. If either changes, this string
			// must change with it.
			m_Name = CStringId("BenchWide:curve");
			// Types in external order: position, velocity, age, size. Bind fills its entries in
			// the same order.
			const s32	types[4] = { BaseType_Float3, BaseType_Float3, BaseType_Float, BaseType_Float };
			for (s32 t : types)
				m_Externals.push_back(SRuntimeExternal{ 0, u32(t), 4, 0, 3 });
			m_Program = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, TMemoryView<const u8>(m_Blob.data(), u32(m_Blob.size())),
				TMemoryView<const SRuntimeExternal>(m_Externals.data(), u32(m_Externals.size())), TMemoryView<const CStringId>(&m_Name, 1));
			CMessageStream	messages;
			// Success needs both a loaded program and a completed link; the null test comes first
			// so Link is not called on nothing.
			return m_Program != nullptr && m_Program->Link(messages);
		}
	};

	SUpdateProgram	*Program()
	{
		static SUpdateProgram	program;
		// Loading happens once for the process and its outcome is kept. After a failure each later
		// call returns null without trying again.
		static const bool		loaded = program.Load();
		return loaded ? &program : nullptr;
	}

	void	Bind(SParticles &p, CBVM::SExternalBinding (&entries)[4], CRuntimeCPUBindings &bindings)
	{
		float		*data[4] = { p.m_Position.data(), p.m_Velocity.data(), p.m_Age.data(), p.m_Size.data() };
		// Bytes between elements: three packed floats for position and velocity, one for age and
		// size.
		const u32	strides[4] = { 12, 12, 4, 4 };
		for (u32 i = 0; i < 4; ++i)
		{
			entries[i].m_Data = data[i];
			entries[i].m_StrideWord = strides[i];
		}
		// The bindings keep a pointer to the caller's array, which in turn points into the
		// particle vectors. Both must outlive each run, and the vectors must not be resized.
		bindings.m_Bindings = entries;
		bindings.m_BindingCount = 4;
	}

	// One run of the program gives the hand loop's bytes.
	bool	SameAsHandLoop(SUpdateProgram &program, u32 n)
	{
		// Both sets start equal, then each is advanced by one step, one by the program and one by
		// the baseline loop.
		SParticles	vm(n), hand(n);
		CBVM::SExternalBinding	entries[4];
		CRuntimeCPUBindings		bindings;
		Bind(vm, entries, bindings);
		SRunOptions	options;
		program.m_Program->Run(bindings, options, n);
		HandUpdateBaseline(hand, n);
		// Compares floats exactly, with no tolerance, so even a rounding difference in a single
		// value fails the check.
		return vm.m_Position == hand.m_Position && vm.m_Velocity == hand.m_Velocity && vm.m_Age == hand.m_Age && vm.m_Size == hand.m_Size;
	}

	// A program blob of `instructions` instructions in `code`, `irCount` ir
	// registers and no constants.
	std::vector<u8>	PlainBlob(const std::vector<u8> &code, u32 instructions, u32 irCount)
	{
		std::vector<u8>	blob;
		PutU32(blob, instructions);
		PutU32(blob, u32(code.size()));
		PutU32(blob, instructions * 4);
		PutU32(blob, 0);
		PutU32(blob, 0);
		// Only the ir class has registers. The constant byte size above is zero to match, so the
		// blob ends after the per-instruction words.
		for (u32 c : { 0u, 0u, irCount, 0u })
			PutU32(blob, c);
		blob.insert(blob.end(), code.begin(), code.end());
		for (u32 i = 0; i < instructions; ++i)
			PutU32(blob, i);
		return blob;
	}

	// Table 0 generic, 1 AVX, 2 AVX2; false when the processor lacks it.
	bool	SelectTable(u32 table)
	{
		CPU::CCaps	*caps = CPU::MutableCaps();
		const u64	avx = CPU::FeatureBit(CPU::Feature_AVX_Path), avx2 = CPU::FeatureBit(CPU::Feature_AVX2_Gather);
		// Tests what the processor has, not what is currently enabled, so a mask left by an
		// earlier selection does not affect the answer. Nothing is changed when it returns false.
		if ((table == 1 && (caps->m_DetectedFeatures & avx) == 0) || (table == 2 && (caps->m_DetectedFeatures & avx2) == 0))
			return false;
		// Generic turns off both paths, AVX turns off only the AVX2 one, and AVX2 leaves all
		// enabled. The setting stays until it is set again, so callers put AllFeatures back.
		caps->SetEnabledFeatures(table == 0 ? ~(avx | avx2) : table == 1 ? ~avx2 : CPU::AllFeatures);
		return true;
	}
}

static void	BM_UpdateProgram(benchmark::State &state)
{
	const u32	table = u32(state.range(0));
	const u32	n = u32(state.range(1));
	QwBench::BootKernel();
	SUpdateProgram	*program = Program();
	if (program == nullptr)
	{
		state.SkipWithError("the program was refused");
		return;
	}
	if (!SelectTable(table))
	{
		state.SkipWithError("instruction set not available");
		return;
	}
	// Checked per table and size, after the table is selected, so each handler set is verified
	// before its speed is reported.
	if (!SameAsHandLoop(*program, n))
	{
		CPU::MutableCaps()->SetEnabledFeatures(CPU::AllFeatures);
		state.SkipWithError("the program's results differ from the hand loop's");
		return;
	}
	// Fresh particles for timing; the ones used in the check are discarded. The state then carries
	// on from pass to pass.
	SParticles				p(n);
	CBVM::SExternalBinding	entries[4];
	CRuntimeCPUBindings		bindings;
	Bind(p, entries, bindings);
	SRunOptions	options;
	for (auto _ : state)
	{
		program->m_Program->Run(bindings, options, n);
		benchmark::ClobberMemory();
	}
	CPU::MutableCaps()->SetEnabledFeatures(CPU::AllFeatures);
	state.SetItemsProcessed(state.iterations() * n);
	state.SetLabel(table == 0 ? "generic" : table == 1 ? "AVX" : "AVX2");
}
BENCHMARK(BM_UpdateProgram)->ArgsProduct({ { 0, 1, 2 }, { 1024, 4096, 16384, 65536 } });

static void	BM_UpdateHandLoop(benchmark::State &state)
{
	const bool	avx2 = state.range(0) != 0;
	const u32	n = u32(state.range(1));
	// Must be tested before the AVX2 build is called, since running it on a processor without
	// those instructions would fault.
	if (avx2 && (CPU::Caps()->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX2)) == 0)
	{
		state.SkipWithError("AVX2 not available");
		return;
	}
	SParticles	p(n);
	for (auto _ : state)
	{
		// The choice is tested once per pass over n particles, so it adds next to nothing to the
		// measured time.
		if (avx2)
			HandUpdateAVX2(p, n);
		else
			HandUpdateBaseline(p, n);
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * n);
	state.SetLabel(avx2 ? "AVX2 build" : "baseline build");
}
BENCHMARK(BM_UpdateHandLoop)->ArgsProduct({ { 0, 1 }, { 1024, 4096, 16384, 65536 } });

// The run loop alone: 200 dup instructions of a 2-component result from one
// scalar, the cheapest handler, per batch; ns per instruction.
static void	BM_DispatchPerInstruction(benchmark::State &state)
{
	const u32	table = u32(state.range(0));
	const u32	n = u32(state.range(1));
	QwBench::BootKernel();
	CBVM::StartupThreadBuffers();
	if (!SelectTable(table))
	{
		state.SkipWithError("instruction set not available");
		return;
	}
	std::vector<u8>	code;
	constexpr u32	kInstructions = 200;
	for (u32 i = 0; i < kInstructions; ++i)
	{
		// Results cycle through registers 0 to 3 and the source is register 4, so no instruction
		// reads what another wrote. That makes the five registers declared in PlainBlob below.
		code.push_back(CBVM::MetaOp_Broadcast);
		PutU32(code, Reg(i % 4, IR, BaseType_Float2));
		PutU32(code, Reg(4, IR, BaseType_Float));
	}
	const std::vector<u8>	blob = PlainBlob(code, kInstructions, 5);
	// The code touches registers only, so the views of externals and names are empty.
	PCompilerBackendCPUProgram_VM	program = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, TMemoryView<const u8>(blob.data(), u32(blob.size())), {}, {});
	if (program == nullptr)
	{
		state.SkipWithError("the blob was refused");
		return;
	}
	CRuntimeCPUBindings	bindings;
	SRunOptions			options;
	for (auto _ : state)
		program->Run(bindings, options, n);
	CPU::MutableCaps()->SetEnabledFeatures(CPU::AllFeatures);
	// The rate is iterations x 200 per second, and kInvert turns it into seconds per instruction:
	// 1000 runs in 1 ms give 0.001 / 200000 = 5e-9, or 5 ns. The time covers the whole Run call,
	// including its setup, shared over the 200 instructions.
	state.counters["ns_per_instruction"] = benchmark::Counter(double(state.iterations()) * kInstructions, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	state.SetLabel(table == 0 ? "generic" : table == 1 ? "AVX" : "AVX2");
}
// At 8 elements the fixed cost per instruction weighs most; 13 is not a multiple of 8, so it adds
// a remainder; at 65536 the handlers' own work weighs most.
BENCHMARK(BM_DispatchPerInstruction)->ArgsProduct({ { 0, 1, 2 }, { 8, 13, 65536 } });

// ld alone through the generic and AVX2 tables: four loads of one external a
// run. Shapes: 0 float stride 0, 1 float2 stride 0, 2 float3 stride 0, 3 float3
// stride 16, 4 float stride 20, 5 float, 6 float3 and 7 float4 gathered per
// instance through a lane-index list; register bytes per second.
static void	BM_LoadShapes(benchmark::State &state)
{
	const u32	table = u32(state.range(0));
	const u32	shape = u32(state.range(1));
	const u32	n = u32(state.range(2));
	QwBench::BootKernel();
	CBVM::StartupThreadBuffers();
	if (!SelectTable(table))
	{
		state.SkipWithError("instruction set not available");
		return;
	}
	const s32	types[8] = { BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float3, BaseType_Float, BaseType_Float, BaseType_Float3, BaseType_Float4 };
	const u32	strides[8] = { 0, 0, 0, 16, 20, 4, 12, 16 };
	const s32	type = types[shape];
	// The first five shapes read with their stride alone; the last three are tightly packed and
	// reached through the index list.
	const bool	gathered = shape >= 5;
	constexpr u32	kLoads = 4;
	std::vector<u8>	code;
	for (u32 i = 0; i < kLoads; ++i)
	{
		code.push_back(CBVM::MetaOp_Load);
		// Each load fills a register of its own, which is why the blob below declares as many
		// registers as loads.
		PutU32(code, Reg(i, IR, type));
		PutU16(code, 0);
	}
	const std::vector<u8>	blob = PlainBlob(code, kLoads, kLoads);
	// The index list is declared as a second external for all shapes, so the binding count stays
	// at two even when it goes unused.
	const SRuntimeExternal	externals[2] = { { 0, u32(type), gathered ? 3u : 4u, 0, 1 }, { 0, u32(BaseType_Int), 4, 0, 1 } };
	PCompilerBackendCPUProgram_VM	program = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, TMemoryView<const u8>(blob.data(), u32(blob.size())),
		TMemoryView<const SRuntimeExternal>(externals, 2), {});
	if (program == nullptr)
	{
		CPU::MutableCaps()->SetEnabledFeatures(CPU::AllFeatures);
		state.SkipWithError("the blob was refused");
		return;
	}
	// 16-byte aligned streams: a table of n elements, indices scattered over it.
	std::vector<float>	stream(u64(n) * 5 + 16, 1.0f);
	std::vector<u32>	indices(n);
	// Scatters the reads: for n = 4096 the first indices are 0, 3639 and 3182. The multiplier is
	// odd and both sizes are powers of two, so each index below n occurs exactly once.
	for (u32 i = 0; i < n; ++i)
		indices[i] = u32((u64(i) * 40503u) % n);
	CBVM::SExternalBinding	entries[2];
	entries[0].m_Data = stream.data();
	// The widest stride, 20 bytes, is five floats per element, which is what the stream's n x 5
	// size allows for.
	entries[0].m_StrideWord = strides[shape];
	entries[1].m_Data = indices.data();
	entries[1].m_StrideWord = 4;
	CRuntimeCPUBindings	bindings;
	bindings.m_Bindings = entries;
	bindings.m_BindingCount = 2;
	// Entry 1 supplies the indices for gathered shapes; otherwise the field is set to all ones
	// instead of a binding number.
	bindings.m_LaneIndexBinding = gathered ? 1u : ~0u;
	SRunOptions	options;
	for (auto _ : state)
	{
		program->Run(bindings, options, n);
		benchmark::ClobberMemory();
	}
	CPU::MutableCaps()->SetEnabledFeatures(CPU::AllFeatures);
	static const char	*kShapes[8] = { "float stride 0", "float2 stride 0", "float3 stride 0", "float3 stride 16", "float stride 20",
									"float gather", "float3 gather", "float4 gather" };
	// Counts bytes written to registers, not bytes read from the stream, so a stride of 0 still
	// reports the full n elements for each of the four loads.
	state.SetBytesProcessed(state.iterations() * u64(n) * kLoads * CBVM::kTypeElementSize[u32(type + 1)]);
	// Any table other than 0 is labelled AVX2, which holds because only 0 and 2 are registered
	// below. Adding table 1 there would need a label here.
	state.SetLabel(std::string(table == 0 ? "generic " : "AVX2 ") + kShapes[shape]);
}
BENCHMARK(BM_LoadShapes)->ArgsProduct({ { 0, 2 }, { 0, 1, 2, 3, 4, 5, 6, 7 }, { 4096, 65536 } });
