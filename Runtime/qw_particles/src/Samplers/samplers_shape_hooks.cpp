// Compiler hooks of the "samplerShape" members: folds and the position range
// on a degenerate bound shape, the constant-false ray fold, the context drops,
// the distance field of a degenerate shape, the fusion of a location draw into
// the random overload that uses it, and the merge of the two ray traces of
// one ray.
#include "ps_samplers_shape.h"

#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

#include "ge_shapes.h"
#include "ge_shape_box.h"
#include "ge_shape_capsule.h"
#include "ge_shape_cone.h"
#include "ge_shape_cylinder.h"
#include "ge_shape_ellipsoid.h"
#include "ge_shape_sphere.h"

#include "kr_containers_small_array.h"

#include <math.h>

namespace Flarewisp
{
	using namespace Compiler::IR;
	typedef CCompilerIRFunctionEditor::CRegID	CRegID;

	namespace
	{
		bool	IsCall(const SOp_Generic &op, u32 minArgs, u32 maxArgs)
		{
			const u32	n = op.OperandCount();
			return op.m_Opcode == Opcode_FunctionCall && n >= minArgs && n <= maxArgs && op.m_ExternalIndex != kInvalidIndex;
		}

		bool	StaticResources(const SIROptimizerOptions &options)
		{
			return (options.m_Switches & SIROptimizerOptions::Switch_SamplerCFL) != 0;
		}

		const CParticleSamplerCPU_Shape	*BoundSampler(const CCompilerIR &ir, const SOp_Generic &op)
		{
			if (op.m_ExternalIndex >= ir.Externals().Count())
				return nullptr;
			return reinterpret_cast<const CParticleSamplerCPU_Shape*>(ureg(ir.Externals()[op.m_ExternalIndex].m_Value));
		}

		bool	Bound(const CCompilerIR &ir, const SOp_Generic &op, const CShapeDescriptor *&outShape)
		{
			outShape = nullptr;
			const CParticleSamplerCPU_Shape	*sampler = BoundSampler(ir, op);
			if (sampler == nullptr)
				return false;
			outShape = CParticleNodeSamplerData_Shape::_BoundShape(*sampler);
			return true;
		}

		// Where the bound sampler puts the shape's origin when it samples
		// positions: a resource that takes no translation samples about the
		// origin, wherever the shape stands.
		CFloat3	SampledOrigin(const CCompilerIR &ir, const SOp_Generic &op, const CShapeDescriptor *shape)
		{
			const CParticleSamplerCPU_Shape	*sampler = BoundSampler(ir, op);
			if (shape == nullptr || sampler == nullptr)
				return CFloat3(0.0f);
			const CFloat4	t = sampler->PositionMatrix()[3];
			return CFloat3(t.x(), t.y(), t.z());
		}

		// The box of the positions the bound sampler draws from `shape`: the
		// shape's bounds under the matrix it samples positions with. That is
		// the shape's own transformed bounds, moved, when only the translation
		// differs (a sphere's stay tight under any rotation); else the local
		// bounds' corners through the matrix.
		CAABB	SampledBounds(const CParticleSamplerCPU_Shape &sampler, const CShapeDescriptor &shape)
		{
			const CFloat4x4	m = sampler.PositionMatrix();
			const CFloat4x4	&l = shape.m_LocalTransform;
			bool	sameAxes = true;
			for (u32 r = 0; r < 3; ++r)
				for (u32 k = 0; k < 4; ++k)
					sameAxes = sameAxes && m[r][k] == l[r][k];
			CAABB	box;
			if (sameAxes)
			{
				shape.TransformedBounds(box);
				for (u32 k = 0; k < 3; ++k)
				{
					const float	move = m[3][k] - l[3][k];
					box.m_Min[k] += move;
					box.m_Max[k] += move;
				}
				return box;
			}
			shape.LocalBounds(box);
			return CShapeDescriptor::BoundsThrough(box, m);
		}

		CFloat3	Position(const CShapeDescriptor *shape)
		{
			if (shape == nullptr)
				return CFloat3(0.0f);
			const CFloat4	&t = shape->m_LocalTransform[3];
			return CFloat3(t.x(), t.y(), t.z());
		}

		bool	IsAnalytic(const CShapeDescriptor *shape)
		{
			return shape != nullptr && shape->ShapeType() <= ShapeType_Cone;
		}

		bool	NamedCall(const SOp_Generic &op, CStringId name)
		{
			return op.m_Opcode == Opcode_FunctionCall && op.m_NameWord == name.Id();
		}
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeIsDegenerate(const CShapeDescriptor *shape)
	{
		if (shape == nullptr)
			return true;
		switch (shape->ShapeType())
		{
		case ShapeType_Box:
		{
			const CFloat3	&d = static_cast<const CShapeDescriptor_Box*>(shape)->m_Dimensions;
			return d.x() == 0.0f && d.y() == 0.0f && d.z() == 0.0f;
		}
		case ShapeType_Sphere:
			return static_cast<const CShapeDescriptor_Sphere*>(shape)->m_Radius == 0.0f;
		case ShapeType_Ellipsoid:
			return static_cast<const CShapeDescriptor_Ellipsoid*>(shape)->m_Radius == 0.0f;
		case ShapeType_Cylinder:
		{
			const CShapeDescriptor_Cylinder	*s = static_cast<const CShapeDescriptor_Cylinder*>(shape);
			return s->m_Radius == 0.0f && s->m_Height == 0.0f;
		}
		case ShapeType_Capsule:
		{
			const CShapeDescriptor_Capsule	*s = static_cast<const CShapeDescriptor_Capsule*>(shape);
			return s->m_Radius == 0.0f && s->m_Height == 0.0f;
		}
		case ShapeType_Cone:
		{
			const CShapeDescriptor_Cone	*s = static_cast<const CShapeDescriptor_Cone*>(shape);
			return s->m_Radius == 0.0f && s->m_Height == 0.0f;
		}
		default:
			return false;
		}
	}

	//----------------------------------------------------------------------------
	// Folds and ranges

	bool	CParticleNodeSamplerData_Shape::_ShapeFoldSamplePosition(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, const CRegID *,
																 const SCompilerIRConstant *const *, u32, u32 out[4], u32 &)
	{
		const CShapeDescriptor	*shape = nullptr;
		if (!IsCall(op, 1, 2) || !StaticResources(options) || !Bound(ir, op, shape) || !_ShapeIsDegenerate(shape))
			return false;
		const CFloat3	p = SampledOrigin(ir, op, shape);
		const float		lanes[4] = { p.x(), p.y(), p.z(), 0.0f };
		__builtin_memcpy(out, lanes, 16);
		return true;
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeRangeSamplePosition(const CCompilerIR *module, CCompilerIRRangesBuilder *, const SIROptimizerOptions *options,
																  const SOp_Generic *op, SValueRange *outRange)
	{
		const CShapeDescriptor	*shape = nullptr;
		if (module == nullptr || options == nullptr || op == nullptr || outRange == nullptr || !StaticResources(*options) || !Bound(*module, *op, shape))
			return false;
		CFloat3	lo, hi;
		if (_ShapeIsDegenerate(shape))
			lo = hi = SampledOrigin(*module, *op, shape);
		else if (IsAnalytic(shape))
		{
			const CAABB	box = SampledBounds(*BoundSampler(*module, *op), *shape);
			lo = box.m_Min;
			hi = box.m_Max;
		}
		else
			return false;
		SValueRange	r = SValueRange::Floats(0.0f, 0.0f);
		for (u32 c = 0; c < 3; ++c)
		{
			if (isnan(lo[c]) || isnan(hi[c]) || hi[c] < lo[c])
				return false;
			r.SetLaneFloat(c, lo[c], hi[c]);
		}
		*outRange = r;
		return true;
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeFoldContains(CCompilerIR &ir, const SIROptimizerOptions &options, const SOp_Generic &op, const CRegID *,
														   const SCompilerIRConstant *const *, u32, u32 out[4], u32 &)
	{
		const CShapeDescriptor	*shape = nullptr;
		if (!IsCall(op, 1, 2) || !StaticResources(options) || !Bound(ir, op, shape) || !_ShapeIsDegenerate(shape))
			return false;
		for (u32 i = 0; i < 4; ++i)
			out[i] = 0;
		return true;
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeFoldIntersect(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &op, const CRegID *operands,
															const SCompilerIRConstant *const *constants, u32 operandCount, u32 out[4], u32 &)
	{
		if (!IsCall(op, 5, 6) || operandCount < 4 || constants == nullptr || constants[3] == nullptr || operands == nullptr)
			return false;
		// The per-ray switch: where it is false no ray is traced, and the call
		// answers what the runtime answers for a ray not cast, a miss (1, 0, 0,
		// +inf), in both forms. All zeros would read as a hit at distance 0.
		if (Compiler::ScalarTypeOf(operands[3].TypeID()) != BaseType_Bool || constants[3]->m_Lanes[0] != 0)
			return false;
		out[0] = 0x3F800000u;
		out[1] = 0;
		out[2] = 0;
		out[3] = 0x7F800000u;
		return true;
	}

	//----------------------------------------------------------------------------
	// Rewrites

	bool	CParticleNodeSamplerData_Shape::_ShapeDropContext1(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
	{
		return CParticleNodeSamplerData::_StripContextArgument(editor, position, 1);
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeDropContext2(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
	{
		return CParticleNodeSamplerData::_StripContextArgument(editor, position, 2);
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeRewriteDistanceField(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir)
	{
		const bool	rewritten = CParticleNodeSamplerData::_StripContextArgument(editor, position, 2);
		CFunction	*fn = editor.Function();
		if (fn == nullptr || ir == nullptr || position >= fn->Count())
			return rewritten;
		const SOp_Generic		&call = fn->At(position);
		const CShapeDescriptor	*shape = nullptr;
		if (!IsCall(call, 1, 2) || !StaticResources(options) || !Bound(*ir, call, shape) || !_ShapeIsDegenerate(shape) || !call.m_Result.Valid())
			return rewritten;
		const CFloat3		p = Position(shape);
		const float			minus[3] = { -p.x(), -p.y(), -p.z() };
		const SCompilerLocation	loc = call.m_Location;
		const CRegID		x = editor.ResolveRegister(call.Operand(0));
		const CRegID		c = editor.NewConstant(BaseType_Float3, minus, sizeof(minus));
		if (!c.Valid() || x.TypeID() != BaseType_Float3)
			return rewritten;
		const CRegID	sum = editor.InsertMathOp(position, loc, SOp_MathOp::Add, x, c);
		if (!sum.Valid())
			return rewritten;
		const CRegID	length = editor.InsertMathFunc1(position + 1, loc, SOp_MathFunc::Length, sum);
		if (!length.Valid())
			return true;
		editor.KillInstruction(position + 2, length);
		return true;
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeRewriteSampleFromPCoords(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
	{
		const bool	rewritten = CParticleNodeSamplerData::_StripContextArgument(editor, position, 2);
		CFunction	*fn = editor.Function();
		if (fn == nullptr || ir == nullptr || position >= fn->Count())
			return rewritten;
		SOp_Generic	&call = fn->At(position);
		if (!IsCall(call, 1, 2) || call.m_SubOp >= ir->ExternalFunctions().Count())
			return rewritten;
		const CRegID	pcoord = editor.ResolveRegister(call.Operand(0));
		if (pcoord.TypeID() != BaseType_Int3)
			return rewritten;
		const u32	def = editor.GetDefiningInstruction(pcoord);
		if (def == kInvalidIndex || def >= position)
			return rewritten;
		const SOp_Generic	&draw = fn->At(def);
		static const CStringId	kDraws[4] = { CStringId("sampleVertexPCoords"), CStringId("sampleSurfacePCoords"), CStringId("sampleVolumePCoords"), CStringId("samplePCoords") };
		bool	isDraw = false;
		for (const CStringId &name : kDraws)
			isDraw = isDraw || NamedCall(draw, name);
		if (!isDraw || draw.m_ExternalIndex != call.m_ExternalIndex || draw.OperandCount() < 1 || draw.m_SubOp >= ir->ExternalFunctions().Count())
			return rewritten;
		if (editor.IsResultUsedAfter(def, position))
			return rewritten;
		// The random overload of this member: the same record with the draw's
		// random context in place of the coordinate. It draws, so calls of it
		// may not be merged with one another (the draw could not be either).
		SCompilerIRExternalFunction	variant;
		if (!variant.CopyFrom(ir->ExternalFunctions()[call.m_SubOp]) || variant.m_Arguments.Count() < 1 ||
			ir->ExternalFunctions()[draw.m_SubOp].m_Arguments.Count() < 1)
			return rewritten;
		const SCompilerIRExternalArg	&randomArg = ir->ExternalFunctions()[draw.m_SubOp].m_Arguments[0];
		variant.m_Arguments[0] = randomArg;
		variant.m_Flags &= ~u32(SCompilerIRExternalFunction::Flag_Pure);
		variant.m_Callbacks[1] = reinterpret_cast<void*>(&_ShapeDropContext2);
		u32	index = ir->FindExternalFunction(variant);
		if (index == kInvalidIndex || ir->ExternalFunctions()[index].m_Callbacks[1] != variant.m_Callbacks[1] || ir->ExternalFunctions()[index].m_Flags != variant.m_Flags)
			index = ir->AddExternalFunction(variant);
		if (index == kInvalidIndex)
			return rewritten;
		const CRegID	random = editor.ResolveRegister(fn->At(def).Operand(0));
		SOp_Generic	&target = fn->At(position);
		target.m_SubOp = index;
		target.m_Operands[0] = random;
		return true;
	}

	//----------------------------------------------------------------------------
	// Merging the two traces of one ray

	namespace
	{
		bool	IsWSwizzle(const SOp_Generic &op)
		{
			return op.m_Opcode == Opcode_VectorSwizzler && op.m_LaneCount == 1 && op.m_Lanes[0] == 4;
		}

		// The readers of `reg` after `from` (positions), excluding NOPs.
		void	Readers(const CCompilerIRFunctionEditor &editor, const CFunction &fn, CRegID reg, u32 from, TArray<u32> &out)
		{
			for (u32 p = from; p < fn.Count(); ++p)
			{
				const SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode == Opcode_NOP)
					continue;
				for (u32 i = 0; i < op.OperandCount(); ++i)
				{
					if (editor.ResolveRegister(op.Operand(i)) == reg)
					{
						out.PushBack(p);
						break;
					}
				}
			}
		}
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeHasForeignUse(const CCompilerIRFunctionEditor &editor, u32 definition, u32 sampler, TArray<u32> &outNormals, TArray<u32> &outWSwizzles)
	{
		const CFunction	&fn = *editor.Function();
		const CStringId	sampleNormal("sampleNormal");
		// An explicit work list of values whose every reader must be allowed: the
		// coordinate itself, then the swizzles, constructions and
		// reinterpretations that only pass it on to `sampleNormal` calls.
		TArray<CRegID>	pending;
		if (pending.PushBack(editor.ResolveRegister(fn.At(definition).m_Result)) == kInvalidIndex)
			return true;
		const CRegID	root = pending[0];
		for (u32 guard = 0; !pending.Empty() && guard < fn.Count() + 1; ++guard)
		{
			const CRegID	value = pending.Last();
			pending.PopBack();
			const u32	def = editor.GetDefiningInstruction(value);
			TArray<u32>	readers;
			Readers(editor, fn, value, def == kInvalidIndex ? 0 : def + 1, readers);
			for (u32 r : readers)
			{
				const SOp_Generic	&op = fn.At(r);
				if (value == root && IsWSwizzle(op))
				{
					if (outWSwizzles.PushBack(r) == kInvalidIndex)
						return true;
					continue;
				}
				if (NamedCall(op, sampleNormal) && op.m_ExternalIndex == sampler && op.OperandCount() >= 1 && editor.ResolveRegister(op.Operand(0)) == value)
				{
					if (outNormals.PushBack(r) == kInvalidIndex)
						return true;
					continue;
				}
				const bool	passes = op.m_Opcode == Opcode_VectorSwizzler || op.m_Opcode == Opcode_VectorConstructor || op.m_Opcode == Opcode_Reinterpret;
				if (!passes || !op.m_Result.Valid() || pending.PushBack(editor.ResolveRegister(op.m_Result)) == kInvalidIndex)
					return true;
			}
		}
		return !pending.Empty();
	}

	bool	CParticleNodeSamplerData_Shape::_ShapeMergeIntersect(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
	{
		const bool	rewritten = CParticleNodeSamplerData::_StripContextArgument(editor, position, 6);
		CFunction	*fn = editor.Function();
		if (fn == nullptr || ir == nullptr || position >= fn->Count())
			return rewritten;
		const SOp_Generic	&call = fn->At(position);
		if (!IsCall(call, 5, 6) || !call.m_Result.Valid() || editor.ResolveRegister(call.Operand(0)).TypeID() != BaseType_Float3)
			return rewritten;
		const CStringId	intersect("intersect"), intersectPCoords("intersectPCoords");
		const bool		isTrace = NamedCall(call, intersect);
		if (!isTrace && !NamedCall(call, intersectPCoords))
			return rewritten;
		const CStringId	other = isTrace ? intersectPCoords : intersect;
		u32	partner = kInvalidIndex;
		for (u32 p = position + 1; p < fn->Count() && partner == kInvalidIndex; ++p)
		{
			const SOp_Generic	&op = fn->At(p);
			if (!NamedCall(op, other) || !IsCall(op, 5, 6) || op.m_ExternalIndex != call.m_ExternalIndex || op.OperandCount() != call.OperandCount() || !op.m_Result.Valid())
				continue;
			bool	same = true;
			for (u32 i = 0; i < op.OperandCount() && same; ++i)
				same = editor.ResolveRegister(op.Operand(i)) == editor.ResolveRegister(call.Operand(i));
			if (same)
				partner = p;
		}
		if (partner == kInvalidIndex)
			return rewritten;
		const u32	coordsAt = isTrace ? partner : position;
		u32			traceAt = isTrace ? position : partner;
		TArray<u32>	normals, wSwizzles;
		if (_ShapeHasForeignUse(editor, coordsAt, call.m_ExternalIndex, normals, wSwizzles))
			return rewritten;

		const SCompilerLocation	loc = fn->At(coordsAt).m_Location;
		// The trace that gives the normal must stand before every reader of the
		// coordinates: when the coordinates came first, a copy of the trace
		// takes their place and the later trace reads it.
		CRegID	hit;
		if (coordsAt < traceAt)
		{
			const SOp_Generic	&t = fn->At(traceAt);
			TSmallArray<CRegID, 6>	args;
			if (!args.Resize(t.OperandCount()))
				return rewritten;
			for (u32 i = 0; i < t.OperandCount(); ++i)
				args[i] = editor.ResolveRegister(t.Operand(i));
			const u32	function = t.m_SubOp;
			const s32	type = t.m_Result.TypeID();
			const u32	aux = t.m_Aux;
			bool		all = false;
			hit = editor.InsertFunctionCall(coordsAt, loc, function, type, TMemoryView<const CRegID>(args.Data(), args.Count()), aux, &all);
			if (!hit.Valid() || !all)
				return rewritten;
			SOp_Generic	&inserted = fn->At(coordsAt);
			inserted.m_ExternalIndex = fn->At(traceAt + 1).m_ExternalIndex;
			inserted.m_NameWord = fn->At(traceAt + 1).m_NameWord;
			inserted.m_Streamed = fn->At(traceAt + 1).m_Streamed;
			// Everything after the insertion moved one position down.
			++traceAt;
			for (u32 &n : normals)
				++n;
			for (u32 &w : wSwizzles)
				++w;
			editor.KillInstruction(traceAt, hit);
			const u32	shiftedCoords = coordsAt + 1;
			// The normals and the distance now come from the copy. The redirects
			// go in before readers that all stand after the coordinates, so
			// these keep their position.
			_ShapeRedirectReaders(editor, hit, normals, wSwizzles);
			const u32		zero[4] = {};
			const CRegID	dead = editor.NewConstant(BaseType_Int4, zero, 16);
			if (dead.Valid())
				editor.KillInstruction(shiftedCoords, dead);
			return true;
		}
		hit = editor.ResolveRegister(fn->At(traceAt).m_Result);
		_ShapeRedirectReaders(editor, hit, normals, wSwizzles);
		const u32		zero[4] = {};
		const CRegID	dead = editor.NewConstant(BaseType_Int4, zero, 16);
		if (dead.Valid())
			editor.KillInstruction(coordsAt, dead);
		return true;
	}

	u32		CParticleNodeSamplerData_Shape::_ShapeRedirectReaders(CCompilerIRFunctionEditor &editor, CRegID hit, TArray<u32> &normals, TArray<u32> &wSwizzles)
	{
		CFunction	&fn = *editor.Function();
		for (TArray<u32> *list : { &normals, &wSwizzles })
		{
			for (u32 i = 1; i < list->Count(); ++i)
			{
				for (u32 j = i; j > 0 && (*list)[j - 1] > (*list)[j]; --j)
				{
					const u32	t = (*list)[j - 1];
					(*list)[j - 1] = (*list)[j];
					(*list)[j] = t;
				}
			}
		}
		// Positions grow as instructions go in before them: handle the readers
		// from the last one up, so the earlier ones keep their positions.
		u32	inserted = 0;
		u32	ni = normals.Count(), wi = wSwizzles.Count();
		while (ni != 0 || wi != 0)
		{
			const bool	takeNormal = wi == 0 || (ni != 0 && normals[ni - 1] > wSwizzles[wi - 1]);
			const u32	at = takeNormal ? normals[--ni] : wSwizzles[--wi];
			const SCompilerLocation	loc = fn.At(at).m_Location;
			CRegID	value;
			if (takeNormal)
			{
				const u8	xyz[3] = { 1, 2, 3 };
				value = editor.InsertSwizzle(at, loc, hit, TMemoryView<const u8>(xyz, 3));
				if (!value.Valid())
					continue;
				++inserted;
			}
			else
			{
				const u8	w[1] = { 4 };
				value = editor.InsertSwizzle(at, loc, hit, TMemoryView<const u8>(w, 1));
				if (!value.Valid())
					continue;
				value = editor.InsertReinterpret(at + 1, loc, value, BaseType_Int);
				if (!value.Valid())
					continue;
				inserted += 2;
			}
			// The reader moved down past what went in before it.
			editor.KillInstruction(at + (takeNormal ? 1 : 2), value);
		}
		return inserted;
	}
}
