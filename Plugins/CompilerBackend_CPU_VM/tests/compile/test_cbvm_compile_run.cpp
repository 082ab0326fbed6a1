// Compiled modules run: a particle update against a plain loop, and random
// modules compiled at level 0 and level 2 giving the same bytes, through
// every handler table and at batch sizes on both sides of the small-batch
// limit.
#include "compile_fixture.h"

#include "kr_caps_cpu.h"
#include "kr_message_stream.h"

#include <cmath>
#include <random>

using namespace QwCBVMCompileTest;

namespace
{
	// Builds small IR modules by hand, compiles them with the VM backend and runs them on byte
	// arrays bound to their externals. One test checks a particle update against a scalar loop;
	// the other compiles random modules at levels 0 and 2 and compares the two programs' outputs
	// on equal inputs. Both loop over the feature masks and batch sizes below, changing the shared
	// CPU capabilities as they go, which the fixture saves before a test and puts back after it.
	// An external's number serves both as its operand in the module and as its index into the data
	// arrays.
	constexpr s32	F = BaseType_Float, F3 = BaseType_Float3, I2 = BaseType_Int2;

	// Feature masks that select the AVX2, AVX and generic tables in turn
	// (each falls back to the next where the processor lacks it).
	const u64	kTableMasks[] = { CPU::AllFeatures, ~CPU::FeatureBit(CPU::Feature_AVX2_Gather),
								  ~(CPU::FeatureBit(CPU::Feature_AVX2_Gather) | CPU::FeatureBit(CPU::Feature_AVX_Path)) };
	// 7 and 8 sit on either side of a multiple of eight, 1 is the smallest run, and 1000 makes a
	// long one.
	const u32	kBatches[] = { 1, 7, 8, 1000 };

	// The enabled features live in an object shared beyond the test, so they are read once in
	// SetUp and written back in TearDown. TearDown also runs after a failed ASSERT in a test body,
	// which would otherwise leave a reduced mask set for the tests that follow.
	class CBVMCompileRun : public CCompileTest
	{
	protected:
		void	SetUp() override
		{
			CCompileTest::SetUp();
			m_Caps = CPU::MutableCaps();
			ASSERT_NE(m_Caps, nullptr);
			m_SavedFeatures = m_Caps->m_EnabledFeatures;
		}
		void	TearDown() override
		{
			m_Caps->SetEnabledFeatures(m_SavedFeatures);
			CCompileTest::TearDown();
		}

		// Binds one array per program external (by name), stride = element bytes
		// for Stream externals and 0 for the others; EffectID gets zeros.

		bool	Run(const PCompilerBackendCPUProgram_VM &program, u32 n, std::vector<std::vector<u8>> &data)
		{
			const TMemoryView<const SRuntimeExternal>	externals = program->Externals();
			std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(externals.Count());
			data.resize(externals.Count());
			for (u32 e = 0; e < externals.Count(); ++e)
			{
				const u32	size = Compiler::BaseTypeDesc(s32(externals[e].m_TypeIndex)).m_Size;
				const bool	stream = externals[e].m_MetaType == MetaType_Stream;
				// The arrays only grow: inputs filled by the caller keep their bytes, and an
				// output the caller left empty becomes zeros. The size is fixed before the address
				// is taken on the next line, since a later resize could move the storage.
				data[e].resize(std::max<size_t>(data[e].size(), size_t(stream ? n : 1) * size));
				bindings[e].m_Data = data[e].data();
				// The stride shares its word with two flag bits at the top. A float3 stream with
				// no skip flags gives 12 | (3 << 30) = 0xC000000C; a value that is not a stream
				// has stride 0, so each element reads the same bytes.
				bindings[e].m_StrideWord = (stream ? size : 0u) | ((3u - externals[e].m_SkipFlags) << 30);
			}
			CRuntimeCPUBindings	run;
			run.m_Bindings = bindings.data();
			run.m_BindingCount = u32(bindings.size());
			return program->Run(run, SRunOptions(), n);
		}

		CPU::CCaps	*m_Caps = nullptr;
		u64			m_SavedFeatures = 0;
	};

	// Reads the bit pattern as a float through memcpy, because a pointer cast would break the
	// aliasing rules.
	float	Bits(u32 v) { float f; memcpy(&f, &v, 4); return f; }
}

TEST_F(CBVMCompileRun, ParticleUpdateMatchesAPlainLoop)
{
	SModule		m;
	// Both streams are read and written in place. The old values are loaded before either store,
	// so the new position must use the velocity from before this update.
	const u32	pos = m.External("position", F3, MetaType_Stream), vel = m.External("velocity", F3, MetaType_Stream);
	const u32	dt = m.External("dt", F, MetaType_Normal);
	m.Ld(SR(0, F3), pos);
	m.Ld(SR(1, F3), vel);
	m.Ld(VR(0, F), dt);
	// Swizzle lanes count from 1, so { 1, 1, 1 } spreads the single dt over three components to
	// match the float3 velocity.
	m.Swz(VR(1, F3), VR(0, F), { 1, 1, 1 });
	m.Op(SOp_MathOp::Mul, SR(2, F3), SR(1, F3), VR(1, F3));
	m.Op(SOp_MathOp::Add, SR(3, F3), SR(0, F3), SR(2, F3));
	// Product and subtraction both take constants, with a different offset in each lane, so a
	// mix-up of lanes shows in the result.
	m.Op(SOp_MathOp::Mul, SR(4, F3), SR(1, F3), m.FConst(F3, { 0.5f, 0.5f, 0.5f }));
	m.Op(SOp_MathOp::Sub, SR(5, F3), SR(4, F3), m.FConst(F3, { 0.25f, 1.0f, -3.0f }));
	m.St(SR(3, F3), pos);
	m.St(SR(5, F3), vel);
	CCompilerIR	&ir = m.Finish();
	for (u32 level : { 0u, 2u })
	{
		const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(ir, level);
		ASSERT_NE(program, nullptr);
		CMessageStream	messages;
		ASSERT_TRUE(program->Link(messages));
		for (u64 mask : kTableMasks)
		{
			m_Caps->SetEnabledFeatures(mask);
			for (u32 n : kBatches)
			{
				std::vector<std::vector<u8>>	data(program->Externals().Count());
				// Seeding with n gives each level and each mask the same input for a given batch
				// size.
				std::mt19937					rng(n);
				std::uniform_real_distribution<float>	dist(-100.0f, 100.0f);
				std::vector<float>	p(3 * n), v(3 * n);
				for (float &x : p)
					x = dist(rng);
				for (float &x : v)
					x = dist(rng);
				const float	step = 0.016f;
				data[pos].assign(reinterpret_cast<const u8*>(p.data()), reinterpret_cast<const u8*>(p.data() + 3 * n));
				data[vel].assign(reinterpret_cast<const u8*>(v.data()), reinterpret_cast<const u8*>(v.data() + 3 * n));
				data[dt].assign(reinterpret_cast<const u8*>(&step), reinterpret_cast<const u8*>(&step + 1));
				ASSERT_TRUE(Run(program, n, data));
				const float	*outP = reinterpret_cast<const float*>(data[pos].data());
				const float	*outV = reinterpret_cast<const float*>(data[vel].data());
				const float	offsets[3] = { 0.25f, 1.0f, -3.0f };
				for (u32 i = 0; i < 3 * n; ++i)
				{
					// The product is kept in its own variable and added afterwards, to match the
					// program's separate Mul and Add. The comparison below is exact, so rounding
					// once instead of twice on either side could fail it in the last bit.
					const float	moved = v[i] * step;
					const float	halved = v[i] * 0.5f;
					ASSERT_EQ(outP[i], p[i] + moved) << "level " << level << " n " << n << " i " << i;
					// The flat index i covers three floats per element, so i % 3 is the lane. With
					// i = 4 the lane is 1 and the offset 1.0: a velocity of 10 must become 5 - 1 =
					// 4.
					ASSERT_EQ(outV[i], halved - offsets[i % 3]) << "level " << level << " n " << n << " i " << i;
				}
			}
		}
	}
}

namespace
{
	// A random module over float and int streams: products by constants,
	// multiply-adds, divisions by constants, math functions and operators. Each
	// register is written once; every value ends in a store.
	void	BuildRandomModule(SModule &m, u32 seed, u32 &outFloats, u32 &outInts)
	{
		std::mt19937	rng(seed);
		auto			pick = [&rng](u32 n) { return u32(rng() % n); };
		// The inputs are declared first because the test below fills data[0] and data[1] as the
		// float and int inputs. Declaring another external before them would shift those indices.
		const u32		inF = m.External("f_in", F3, MetaType_Stream), inI = m.External("i_in", I2, MetaType_Stream);
		const u32		outF = m.External("f_out", F3, MetaType_Stream), outI = m.External("i_out", I2, MetaType_Stream);
		outFloats = outF;
		outInts = outI;
		std::vector<CRegID>	floats, ints;
		u32	next = 0;
		// One counter serves all types, so no register number is used twice, not even with
		// different types.
		auto	fresh = [&next](s32 type) { return SR(next++, type); };
		const CRegID	f0 = fresh(F3), i0 = fresh(I2);
		m.Ld(f0, inF);
		m.Ld(i0, inI);
		floats.push_back(f0);
		ints.push_back(i0);
		// The float constants cover a sign flip, lanes that differ, a value that is not a power of
		// two, and both signed zeros.
		const CRegID	fconsts[] = { m.FConst(F3, { -1.0f, -1.0f, -1.0f }), m.FConst(F3, { 2.0f, 0.5f, -2.0f }), m.FConst(F3, { 3.0f, 3.0f, 3.0f }),
									  m.FConst(F3, { -0.0f, 0.0f, 1.0f }) };
		// No lane is zero, because these are also the divisors in case 4. They mix powers of two,
		// -1, the lowest s32 (0x80000000), and 7 beside -3, whose lanes need different treatment.
		const CRegID	iconsts[] = { m.Const(I2, { 2, 2 }), m.Const(I2, { 4, 8 }), m.Const(I2, { 0xFFFFFFFFu, 0xFFFFFFFFu }), m.Const(I2, { 7, u32(-3) }),
									  m.Const(I2, { 8, 8 }), m.Const(I2, { 0x80000000u, 16 }) };
		for (u32 k = 0; k < 24; ++k)
		{
			const CRegID	fa = floats[pick(u32(floats.size()))], fb = floats[pick(u32(floats.size()))];
			const CRegID	ia = ints[pick(u32(ints.size()))], ib = ints[pick(u32(ints.size()))];
			// The draw gives 0 to 14, but 9 and 14 have no case of their own and fall to the
			// default, so a subtraction comes up twice as often as any other single step.
			switch (pick(15))
			{
			case 0: { const CRegID r = fresh(F3); m.Op(SOp_MathOp::Mul, r, fa, fconsts[pick(4)]); floats.push_back(r); break; }
			// The product t stays out of the pool, so the addition is its only reader. Cases 2 and
			// 5 do the same, which gives the compiler products it can merge into a multiply-add.
			case 1: { const CRegID t = fresh(F3), r = fresh(F3); m.Op(SOp_MathOp::Mul, t, fa, fb); m.Op(SOp_MathOp::Add, r, floats[pick(u32(floats.size()))], t); floats.push_back(r); break; }
			case 2: { const CRegID t = fresh(F3), r = fresh(F3); m.Op(SOp_MathOp::Mul, t, fa, fb); m.Op(SOp_MathOp::Sub, r, t, fconsts[pick(4)]); floats.push_back(r); break; }
			case 3: { const CRegID r = fresh(I2); m.Op(SOp_MathOp::Mul, r, ia, iconsts[pick(6)]); ints.push_back(r); break; }
			case 4: { const CRegID r = fresh(I2); m.Op(SOp_MathOp::Div, r, ia, iconsts[pick(6)]); ints.push_back(r); break; }
			case 5: { const CRegID t = fresh(I2), r = fresh(I2); m.Op(SOp_MathOp::Mul, t, ia, ib); m.Op(SOp_MathOp::Add, r, t, ints[pick(u32(ints.size()))]); ints.push_back(r); break; }
			case 6: { const CRegID r = fresh(F3); m.Add(Opcode_MathFunc2, r, { fa, fb }, SOp_MathFunc::Max); floats.push_back(r); break; }
			case 7: { const CRegID r = fresh(F3); m.Add(Opcode_MathFunc1, r, { fa }, SOp_MathFunc::Abs); floats.push_back(r); break; }
			case 8: { const CRegID r = fresh(I2); m.Op(SOp_MathOp::Xor, r, ia, ib); ints.push_back(r); break; }
			case 10:
			{
				// not read by an and, an or, and (sometimes) something else.
				const CRegID	n = fresh(I2), x = fresh(I2), y = fresh(I2);
				m.Op(SOp_MathOp::Not, n, ib);
				m.Op(SOp_MathOp::And, x, ia, n);
				m.Op(SOp_MathOp::Or, y, n, ints[pick(u32(ints.size()))]);
				ints.push_back(x);
				ints.push_back(y);
				// Once in the pool, n gets at least one more reader, the closing sum, so its own
				// value is needed besides the two operations above.
				if (pick(2) == 0)
					ints.push_back(n);
				break;
			}
			case 11:
			{
				// Same-width reorderings and broadcasts.
				const u8		lanes[3] = { u8(1 + pick(3)), u8(1 + pick(3)), u8(1 + pick(3)) };
				const CRegID	r = fresh(F3), s = fresh(F), b = fresh(F3);
				m.Swz(r, fa, { lanes[0], lanes[1], lanes[2] });
				// The single float s is not added to the pool, which holds only float3 registers;
				// its broadcast b is.
				m.Swz(s, fb, { lanes[1] });
				m.Swz(b, s, { 1, 1, 1 });
				floats.push_back(r);
				floats.push_back(b);
				break;
			}
			case 12:
			{
				// A select of zero and a select of two values.
				const CRegID	mask = fresh(BaseType_Bool3), r = fresh(F3), t = fresh(F3);
				m.Op(SOp_MathOp::CmpLt, mask, fa, fb);
				m.Add(Opcode_Select, r, { m.FConst(F3, { 0.0f, 0.0f, 0.0f }), fb, mask });
				m.Add(Opcode_Select, t, { fa, fb, mask });
				floats.push_back(r);
				floats.push_back(t);
				break;
			}
			case 13: { const CRegID r = fresh(F3); m.Op(SOp_MathOp::Mul, r, fa, m.FConst(F3, { -1.0f, -1.0f, -1.0f })); floats.push_back(r); break; }
			default: { const CRegID r = fresh(F3); m.Op(SOp_MathOp::Sub, r, fa, fb); floats.push_back(r); break; }
			}
		}
		// Everything reaches the outputs: sums of all values.
		CRegID	fsum = floats[0], isum = ints[0];
		for (size_t k = 1; k < floats.size(); ++k)
		{
			const CRegID	r = fresh(F3);
			m.Op(SOp_MathOp::Add, r, fsum, floats[k]);
			fsum = r;
		}
		for (size_t k = 1; k < ints.size(); ++k)
		{
			const CRegID	r = fresh(I2);
			m.Op(SOp_MathOp::Xor, r, isum, ints[k]);
			isum = r;
		}
		m.St(fsum, outF);
		m.St(isum, outI);
	}

	// Equal bytes, any NaN equal to any NaN.
	bool	SameFloats(const std::vector<u8> &a, const std::vector<u8> &b, size_t &outAt)
	{
		for (size_t i = 0; i + 4 <= a.size(); i += 4)
		{
			u32	x, y;
			memcpy(&x, &a[i], 4);
			memcpy(&y, &b[i], 4);
			if (x != y && !(std::isnan(Bits(x)) && std::isnan(Bits(y))))
			{
				outAt = i / 4;
				return false;
			}
		}
		return a.size() == b.size();
	}
}

TEST_F(CBVMCompileRun, RewritesKeepTheResultsOfLevelZero)
{
	u32	rewrittenOps = 0;
	for (u32 seed = 1; seed <= 24; ++seed)
	{
		SModule	m;
		u32		outF = 0, outI = 0;
		BuildRandomModule(m, seed, outF, outI);
		CCompilerIR	&ir = m.Finish();
		const PCompilerBackendCPUProgram_VM	plain = m_Backend->Compile(ir, 0);
		const PCompilerBackendCPUProgram_VM	rewritten = m_Backend->Compile(ir, 2);
		ASSERT_NE(plain, nullptr);
		ASSERT_NE(rewritten, nullptr);
		const TMemoryView<const u8>	code = rewritten->Bytecode();
		// Instructions differ in length, so the walk steps by each one's own length; any other
		// step would read operand bytes as opcodes.
		for (u32 at = 0; at < code.Count(); at += CBVM::TrustedInstructionLength(code.Data() + at))
			rewrittenOps += code[at] == CBVM::MetaOp_MulAdd || code[at] == CBVM::MetaOp_IDivMI || code[at] == CBVM::MetaOp_AndNot || code[at] == CBVM::MetaOp_OrNot ? 1u : 0u;
		for (u64 mask : kTableMasks)
		{
			m_Caps->SetEnabledFeatures(mask);
			for (u32 n : kBatches)
			{
				// Batch sizes stay below 7919, so no two pairs of seed and n share a generator
				// seed. The mask is left out on purpose: each table sees the same input.
				std::mt19937	rng(seed * 7919 + n);
				std::vector<std::vector<u8>>	a(plain->Externals().Count()), b;
				// 12 and 8 bytes are the sizes of one float3 and one int2. The output arrays stay
				// empty here and are sized and zeroed by Run.
				a[0].resize(12 * n);
				a[1].resize(8 * n);
				for (size_t i = 0; i < a[0].size(); i += 4)
				{
					const float	f = std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
					memcpy(&a[0][i], &f, 4);
				}
				for (size_t i = 0; i < a[1].size(); i += 4)
				{
					// One value in four uses all 32 bits, to reach overflow and large dividends;
					// the rest lie between -1000 and 1000, as rng() % 2001 is at most 2000.
					const u32	v = rng() % 4 == 0 ? u32(rng()) : u32(s32(rng() % 2001) - 1000);
					memcpy(&a[1][i], &v, 4);
				}
				// Copied before the first run, so both programs start from the same bytes.
				b = a;
				ASSERT_TRUE(Run(plain, n, a));
				ASSERT_TRUE(Run(rewritten, n, b));
				size_t	at = 0;
				EXPECT_TRUE(SameFloats(a[outF], b[outF], at)) << "seed " << seed << " n " << n << " lane " << at;
				EXPECT_EQ(a[outI], b[outI]) << "seed " << seed << " n " << n;
				// Run zeroes fresh outputs, so two programs that stored nothing would compare
				// equal; this rules that out.
				EXPECT_NE(a[outF], std::vector<u8>(a[outF].size(), 0));
			}
		}
	}
	// Counted over all 24 seeds, this asks for more than one merged instruction per module on
	// average. Without it the comparison would also pass if level 2 rewrote nothing.
	EXPECT_GT(rewrittenOps, 24u);
}
