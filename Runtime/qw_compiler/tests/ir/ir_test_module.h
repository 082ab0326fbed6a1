// A hand-built module whose function holds every encodable opcode, shared by
// the IR tests, and a few helpers.
#pragma once

#include "cp_ir_module.h"
#include "cp_ir_ops.h"
#include "cp_ir_function.h"

#include "kr_mem.h"
#include "kr_assert.h"

#include <string>
#include <vector>

namespace QwIRTest
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;

	// VR and SR differ only in register class, so the same index in both names two different
	// registers.
	inline CRegID	VR(u32 index, s32 type) { return CRegID::Make(index, RegClass_Normal, type); }
	inline CRegID	SR(u32 index, s32 type) { return CRegID::Make(index, RegClass_Stream, type); }

	// Type name and size are both derived from the type, so they cannot disagree with it. The
	// returned index is what instructions store in m_ExternalIndex.
	inline u32		AddExternal(CCompilerIR &ir, const char *name, s32 type, u32 metaType)
	{
		const u32	i = ir.Externals().AddExternal();
		ir.Externals()[i].m_Name = CStringId(name);
		ir.Externals()[i].m_Type = type;
		ir.Externals()[i].m_TypeName = CStringId(Compiler::BaseTypeName(type));
		ir.Externals()[i].m_Size = Compiler::BaseTypeDesc(type).m_Size;
		ir.Externals()[i].m_MetaType = metaType;
		return i;
	}

	// Returns the stored instruction so that the caller can set fields such as lanes or the
	// external index. Callers finish with the reference before they append again, so nothing
	// depends on it staying valid when the function grows.
	inline SOp_Generic	&Append(CFunction &fn, u32 opcode, CRegID result, std::initializer_list<CRegID> operands, u32 subOp = kInvalidIndex)
	{
		// Both counts are read before the append, so they equal the new position: instruction 3
		// gets TextForm(30, 3). Log tests rely on the second number as the line.
		const u32	pos = fn.AppendInstruction(opcode, SCompilerLocation::TextForm(fn.Count() * 10, fn.Count()));
		SOp_Generic	&op = fn.At(pos);
		op.m_Result = result;
		op.m_SubOp = subOp;
		for (const CRegID &r : operands)
			op.AppendOperand(r);
		return op;
	}

	// Externals "pos" (float3), "out" (float), "sampler" (class); functions
	// "sample" on the sampler (one float3 argument that accepts streams) and
	// "rand" (free, no argument); constants 0.5 (cr0) and 2.0 (cr1).
	inline PCompilerIR	BuildAllOpsModule()
	{
		PCompilerIR	ir = CCompilerIR::Create();
		// The order of these three calls fixes the indices 0, 1 and 2 that the function and the
		// instructions below use as plain numbers.
		AddExternal(*ir, "pos", BaseType_Float3, MetaType_Stream);
		AddExternal(*ir, "out", BaseType_Float, MetaType_Stream);
		AddExternal(*ir, "sampler", BaseType_Class, MetaType_Constant);
		SCompilerIRExternalFunction	sample;
		sample.m_Name = CStringId("sample");
		sample.m_External = 2;
		sample.m_ReturnType = BaseType_Float4;
		SCompilerIRExternalArg	arg;
		arg.m_Type = BaseType_Float3;
		// Marks the argument as accepting streams; in an encoded call this appears as bit 0 of the
		// argument's flag byte.
		arg.m_Flags = 4;
		sample.m_Arguments.PushBack(arg);
		ir->AddExternalFunction(sample);
		SCompilerIRExternalFunction	rnd;
		rnd.m_Name = CStringId("rand");
		rnd.m_ReturnType = BaseType_Float;
		ir->AddExternalFunction(rnd);
		const float	half = 0.5f, two = 2.0f;
		// The two values differ, so they take constant slots 0 and 1, matching the constant count
		// of 2 set at the end.
		const CRegID	c0 = ir->FindOrAddConstant(BaseType_Float, &half, 4);
		const CRegID	c1 = ir->FindOrAddConstant(BaseType_Float, &two, 4);

		PFunction	fn = CFunction::Create();
		fn->SetSignature(CStringId("main"), 0);
		const s32	F = BaseType_Float, F2 = BaseType_Float2, F3 = BaseType_Float3, F4 = BaseType_Float4, I3 = BaseType_Int3;
		// From here each result takes the next register number and operands name registers already
		// written, so inserting an instruction means renumbering what follows and the counts
		// below.
		Append(*fn, Opcode_LoadExternal, SR(0, F3), {}).m_ExternalIndex = 0;
		Append(*fn, Opcode_TypeConverter, SR(1, I3), { SR(0, F3) });
		Append(*fn, Opcode_Reinterpret, SR(2, I3), { SR(0, F3) });
		Append(*fn, Opcode_DisableOpts, SR(3, F3), { SR(0, F3) });
		Append(*fn, Opcode_Debug, SR(4, F3), { SR(3, F3) }, 0x1234);
		Append(*fn, Opcode_VectorConstructor, SR(5, F4), { SR(0, F3), c0 });
		SOp_Generic	&swz = Append(*fn, Opcode_VectorSwizzler, SR(6, F2), { SR(5, F4) });
		// The lanes are picked out of order, last then second, so an encoder or decoder that
		// swapped them would be noticed.
		swz.m_LaneCount = 2;
		swz.m_Lanes[0] = 3;
		swz.m_Lanes[1] = 1;
		Append(*fn, Opcode_VectorPermute, SR(7, F4), { SR(5, F4), SR(2, I3) });
		Append(*fn, Opcode_MathOp, SR(8, F3), { SR(0, F3), SR(3, F3) }, SOp_MathOp::Add);
		Append(*fn, Opcode_MathOp, SR(9, F3), { SR(8, F3) }, SOp_MathOp::Neg);
		Append(*fn, Opcode_MathFunc1, SR(10, F), { SR(9, F3) }, SOp_MathFunc::Length);
		Append(*fn, Opcode_MathFunc2, SR(11, F), { SR(10, F), c0 }, SOp_MathFunc::Atan2);
		// Sincos takes one argument and returns two lanes, hence the one-argument opcode with a
		// float2 result.
		Append(*fn, Opcode_MathFunc1, SR(12, F2), { SR(10, F) }, SOp_MathFunc::SinCos);
		Append(*fn, Opcode_MathFunc3, SR(13, F), { SR(10, F), c0, c1 }, SOp_MathFunc3::Clamp);
		Append(*fn, Opcode_MathOp, SR(14, BaseType_Bool), { SR(10, F), SR(11, F) }, SOp_MathOp::CmpLt);
		// The two values come first and the bool condition last.
		Append(*fn, Opcode_Select, SR(15, F), { SR(10, F), SR(11, F), SR(14, BaseType_Bool) });
		// Sub-op 0 is the position of "sample" among the external functions, and external 2 is the
		// sampler it is called on.
		SOp_Generic	&call = Append(*fn, Opcode_FunctionCall, SR(16, F4), { SR(0, F3) }, 0);
		call.m_ExternalIndex = 2;
		call.m_Streamed = 1;
		call.m_NameWord = CStringId("sample").Id();
		Append(*fn, Opcode_FunctionCall, VR(17, F), {}, 1).m_NameWord = CStringId("rand").Id();
		Append(*fn, Opcode_StoreToExternal, CRegID(), { SR(13, F) }).m_ExternalIndex = 1;
		Append(*fn, Opcode_NOP, CRegID(), {});
		fn->RegisterCounts()[MetaType_Constant] = 2;
		// Counts are the highest index plus one, not the number of registers used: the only normal
		// register is 17, which gives 18, while stream registers run from 0 to 16, which gives 17.
		fn->RegisterCounts()[MetaType_Normal] = 18;
		fn->RegisterCounts()[MetaType_Stream] = 17;
		ir->SetFunction(fn);
		return ir;
	}

	// Bytes come out as two digits separated by spaces, "43 02". The default count means up to the
	// end, and an offset past the end gives an empty string.
	inline std::string	Hex(TMemoryView<const u8> bytes, u32 offset = 0, u32 count = ~0u)
	{
		std::string	s;
		static const char	kDigits[] = "0123456789ABCDEF";
		// Comparing i - offset with count avoids offset + count, which would wrap around for the
		// default count.
		for (u32 i = offset; i < bytes.Count() && i - offset < count; ++i)
		{
			if (!s.empty())
				s += ' ';
			s += kDigits[bytes[i] >> 4];
			s += kDigits[bytes[i] & 15];
		}
		return s;
	}

	// Counts assertions (answering "skip") while in scope.
	class CScopedAssertCount
	{
	public:
		// The count and message are static because the handler is a plain function with no object
		// to reach. Scopes must therefore not be nested: an inner one would clear what the outer
		// one had counted.
		CScopedAssertCount() { s_Count = 0; s_Last.clear(); m_Previous = Assert::Handler(); Assert::SetHandler(&Handle); }
		~CScopedAssertCount() { Assert::SetHandler(m_Previous); }

		u32			Count() const { return s_Count; }
		std::string	LastMessage() const { return s_Last; }

	private:
		static int	Handle(const char *, const char *, u32, const char *, const char *, const char *message)
		{
			++s_Count;
			s_Last = message != nullptr ? message : "";
			return 2;
		}

		Assert::FHandler			m_Previous;
		static inline u32			s_Count = 0;
		static inline std::string	s_Last;
	};

}
