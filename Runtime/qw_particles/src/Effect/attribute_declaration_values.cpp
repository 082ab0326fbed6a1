// The value attribute declaration's value operations: the effective bounds,
// clamping, and the default in the runtime's representation (global frame)
// and back.
//
// Types are classified through the base-type table, so an ExportedType read
// from a file outside the enumeration still yields a result (an integer
// reading of the storages, no conversion) and never indexes past a table.
#include "ps_attributes.h"

#include "ge_coordinate_frame.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace Flarewisp
{
	typedef CParticleAttributeDeclaration	CDecl;

	namespace
	{
		enum EKind { Kind_Bool, Kind_Int, Kind_Float, Kind_Orientation };

		constexpr ECoordinateFrame	kStorageFrame = Right_Handed_Y_Up;

		EKind	KindOf(s32 type)
		{
			if (type == BaseType_Quaternion)
				return Kind_Orientation;
			if (type >= BaseType_Bool && type <= BaseType_Bool4)
				return Kind_Bool;
			if (type >= BaseType_Float && type <= BaseType_Float4)
				return Kind_Float;
			return Kind_Int;
		}

		u32		Dimension(s32 type) { return Compiler::DimensionOf(type); }

		bool	Is3D(s32 semantic) { return semantic == CDecl::DataSemantic_3DCoordinate || semantic == CDecl::DataSemantic_3DScale; }

		// Colour rules apply to float3 and float4.
		bool	IsColor(s32 type, s32 semantic) { return semantic == CDecl::DataSemantic_Color && (type == BaseType_Float3 || type == BaseType_Float4); }

		// The semantic under which stored lanes convert into the global frame.
		s32		ConversionSemantic(s32 type, s32 semantic)
		{
			if (type == BaseType_Quaternion)
				return CDecl::DataSemantic_3DCoordinate;
			if (Is3D(semantic) && Dimension(type) != 3)
				return CDecl::DataSemantic_None;
			return semantic;
		}

		// Stored (frame 0) lanes into the global frame, or back.
		void	ConvertFloats(SAttributeValue &v, s32 c, ECoordinateFrame from, ECoordinateFrame to)
		{
			if (!Is3D(c))
				return;
			const CFloat3	r = CCoordinateFrame::TransposeVector(from, to, CFloat3(v.m_Float[0], v.m_Float[1], v.m_Float[2]), c == CDecl::DataSemantic_3DScale);
			for (u32 i = 0; i < 3; ++i)
				v.m_Float[i] = r[i];
		}

		void	ConvertInts(SAttributeValue &v, s32 c, ECoordinateFrame from, ECoordinateFrame to)
		{
			if (!Is3D(c))
				return;
			const CInt3	r = CCoordinateFrame::TransposeInt3(from, to, CInt3(v.m_Int[0], v.m_Int[1], v.m_Int[2]), c == CDecl::DataSemantic_3DScale);
			for (u32 i = 0; i < 3; ++i)
				v.m_Int[i] = r[i];
		}

		// Which sides of each lane are bounded.
		struct SLaneSides
		{
			bool	m_Lower[4];
			bool	m_Upper[4];
		};

		// A lane negated exactly: the float's sign flipped, the integer's
		// two's complement (INT_MIN stays, as TransposeInt3 leaves it).
		u32		NegatedLane(const SAttributeValue &v, u32 lane, bool ints) { return ints ? 0u - v.m_Word[lane] : v.m_Word[lane] ^ 0x80000000u; }

		// The bounds' first three lanes through the signed swizzle of the
		// conversion under `c` (frame 0 to the global frame, or back): output
		// lane k takes input lane |s[k]| - 1, and where s[k] is negative the
		// negated maximum becomes the minimum and the other way round, with
		// the sides that apply. False when `c` converts nothing.
		bool	ConvertBoundLanes(s32 c, bool toStorage, bool ints, SAttributeValue &lo, SAttributeValue &hi, SLaneSides &sides)
		{
			if (!Is3D(c))
				return false;
			const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
			const bool				scale = c == CDecl::DataSemantic_3DScale;
			const CInt3				swizzle = toStorage ? CCoordinateFrame::TransitionSwizzle(global, kStorageFrame, scale)
														: CCoordinateFrame::TransitionSwizzle(kStorageFrame, global, scale);
			const SAttributeValue	l = lo;
			const SAttributeValue	h = hi;
			const SLaneSides		was = sides;
			for (u32 k = 0; k < 3; ++k)
			{
				const s32	entry = swizzle[k];
				const u32	from = u32(entry < 0 ? -entry : entry) - 1;
				if (from > 2)
					continue;		// never from the tables; the lane stays
				if (entry > 0)
				{
					lo.m_Word[k] = l.m_Word[from];
					hi.m_Word[k] = h.m_Word[from];
					sides.m_Lower[k] = was.m_Lower[from];
					sides.m_Upper[k] = was.m_Upper[from];
				}
				else
				{
					lo.m_Word[k] = NegatedLane(h, from, ints);
					hi.m_Word[k] = NegatedLane(l, from, ints);
					sides.m_Lower[k] = was.m_Upper[from];
					sides.m_Upper[k] = was.m_Lower[from];
				}
			}
			return true;
		}

		// Lane-wise bounds; a NaN lane stays NaN.
		void	MaxFloats(SAttributeValue &v, const SAttributeValue &lo) { for (u32 i = 0; i < 4; ++i) v.m_Float[i] = v.m_Float[i] < lo.m_Float[i] ? lo.m_Float[i] : v.m_Float[i]; }
		void	MinFloats(SAttributeValue &v, const SAttributeValue &hi) { for (u32 i = 0; i < 4; ++i) v.m_Float[i] = v.m_Float[i] > hi.m_Float[i] ? hi.m_Float[i] : v.m_Float[i]; }
		void	MaxInts(SAttributeValue &v, const SAttributeValue &lo) { for (u32 i = 0; i < 4; ++i) v.m_Int[i] = v.m_Int[i] < lo.m_Int[i] ? lo.m_Int[i] : v.m_Int[i]; }
		void	MinInts(SAttributeValue &v, const SAttributeValue &hi) { for (u32 i = 0; i < 4; ++i) v.m_Int[i] = v.m_Int[i] > hi.m_Int[i] ? hi.m_Int[i] : v.m_Int[i]; }

		// Each of the first four bytes 0x00 or 0xFF, repeated over the four lanes.
		void	NormalizeBools(SAttributeValue &v)
		{
			u8	b[4];
			for (u32 i = 0; i < 4; ++i)
				b[i] = v.m_Bytes[i] != 0 ? 0xFF : 0x00;
			for (u32 lane = 0; lane < 4; ++lane)
				for (u32 i = 0; i < 4; ++i)
					v.m_Bytes[lane * 4 + i] = b[i];
		}

		// The index of a field, looked up once.
		template<const char *_Name>
		u32		FieldIndexOf()
		{
			static const u32	kIndex = CDecl::FindFieldIndex(CStringView(_Name));
			return kIndex;
		}
		constexpr char	kF1[] = "DefaultValueF1", kF2[] = "DefaultValueF2", kF3[] = "DefaultValueF3", kF3C[] = "DefaultValueF3C",
						kF3D[] = "DefaultValueF3D", kF3S[] = "DefaultValueF3S", kF4[] = "DefaultValueF4", kF4C[] = "DefaultValueF4C",
						kI1[] = "DefaultValueI1", kI2[] = "DefaultValueI2", kI3[] = "DefaultValueI3", kI3D[] = "DefaultValueI3D",
						kI3S[] = "DefaultValueI3S", kI4[] = "DefaultValueI4", kB1[] = "DefaultValueB1", kB2[] = "DefaultValueB2",
						kB3[] = "DefaultValueB3", kB4[] = "DefaultValueB4", kO[] = "DefaultValueO";
	}

	SAttributeValue	SAttributeRange::LowerBound() const
	{
		const EKind	kind = KindOf(m_Type);
		if (kind == Kind_Bool)
			return SAttributeValue();
		if (kind == Kind_Int)
		{
			SAttributeValue	r = m_HasMin ? m_Min : SAttributeValue::Ints(INT_MIN, INT_MIN, INT_MIN, INT_MIN);
			if (m_HasMax)
				MinInts(r, m_Max);
			return r;
		}
		SAttributeValue	r = IsColor(m_Type, m_Semantic) ? SAttributeValue::Floats(0.0f, 0.0f, 0.0f, 0.0f) : SAttributeValue::Floats(-INFINITY, -INFINITY, -INFINITY, -INFINITY);
		if (m_HasMin)
			r = m_Min;
		if (m_HasMax)
			MinFloats(r, m_Max);
		return r;
	}

	SAttributeValue	SAttributeRange::UpperBound() const
	{
		const EKind	kind = KindOf(m_Type);
		if (kind == Kind_Bool)
		{
			SAttributeValue	r;
			for (u32 i = 0; i < 4; ++i)
				r.m_Bytes[i] = 0x01;
			return r;
		}
		if (kind == Kind_Int)
		{
			SAttributeValue	r = m_HasMax ? m_Max : SAttributeValue::Ints(INT_MAX, INT_MAX, INT_MAX, INT_MAX);
			if (m_HasMin)
				MaxInts(r, m_Min);
			return r;
		}
		SAttributeValue	r = IsColor(m_Type, m_Semantic) ? SAttributeValue::Floats(FLT_MAX, FLT_MAX, FLT_MAX, 1.0f) : SAttributeValue::Floats(INFINITY, INFINITY, INFINITY, INFINITY);
		if (m_HasMax)
			r = m_Max;
		if (m_HasMin)
			MaxFloats(r, m_Min);
		return r;
	}

	void	SAttributeRange::Clamp(SAttributeValue &value) const
	{
		const EKind	kind = KindOf(m_Type);
		if (kind == Kind_Orientation)
			return;
		if (kind == Kind_Bool)
		{
			NormalizeBools(value);
			return;
		}
		const SAttributeValue	lo = LowerBound();
		const SAttributeValue	hi = UpperBound();
		const bool	always = IsColor(m_Type, m_Semantic);
		if (kind == Kind_Int)
		{
			if (m_HasMin)
				MaxInts(value, lo);
			if (m_HasMax)
				MinInts(value, hi);
			return;
		}
		if (always || m_HasMin)
			MaxFloats(value, lo);
		if (always || m_HasMax)
			MinFloats(value, hi);
	}

	//----------------------------------------------------------------------------
	// Stored values and the global frame.

	SAttributeRange	SAttributeStorage::Range() const
	{
		SAttributeRange	r;
		r.m_Type = m_Type;
		r.m_Semantic = m_Semantic;
		r.m_HasMin = m_HasMin;
		r.m_HasMax = m_HasMax;
		r.m_Min = m_Min;
		r.m_Max = m_Max;
		const bool	ints = KindOf(m_Type) == Kind_Int;
		SLaneSides	sides;
		for (u32 i = 0; i < 4; ++i)
		{
			sides.m_Lower[i] = m_HasMin;
			sides.m_Upper[i] = m_HasMax;
		}
		if (!ConvertBoundLanes(ConversionSemantic(m_Type, m_Semantic), false, ints, r.m_Min, r.m_Max, sides))
			return r;
		// A lone bound may now bound some lanes from below and others from
		// above: both sides apply, each lane without a bound on a side at
		// that side's limit.
		r.m_HasMin = false;
		r.m_HasMax = false;
		for (u32 i = 0; i < 4; ++i)
		{
			r.m_HasMin |= sides.m_Lower[i];
			r.m_HasMax |= sides.m_Upper[i];
		}
		for (u32 i = 0; i < 4; ++i)
		{
			if (r.m_HasMin && !sides.m_Lower[i])
			{
				if (ints)
					r.m_Min.m_Int[i] = INT_MIN;
				else
					r.m_Min.m_Float[i] = -INFINITY;
			}
			if (r.m_HasMax && !sides.m_Upper[i])
			{
				if (ints)
					r.m_Max.m_Int[i] = INT_MAX;
				else
					r.m_Max.m_Float[i] = INFINITY;
			}
		}
		return r;
	}

	SAttributeValue	SAttributeStorage::Default() const
	{
		const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
		SAttributeValue			r = m_Default;
		switch (KindOf(m_Type))
		{
		case Kind_Bool:
			NormalizeBools(r);
			return r;
		case Kind_Orientation:
		{
			const CFloat3		angles = CCoordinateFrame::TransposeVector(kStorageFrame, global, CFloat3(r.m_Float[0], r.m_Float[1], r.m_Float[2]));
			const CQuaternion	q = CCoordinateFrame::QuaternionFromEulerAngles(angles, global);
			return SAttributeValue::Floats(q.x(), q.y(), q.z(), q.w());
		}
		case Kind_Float:
			ConvertFloats(r, ConversionSemantic(m_Type, m_Semantic), kStorageFrame, global);
			break;
		case Kind_Int:
			ConvertInts(r, ConversionSemantic(m_Type, m_Semantic), kStorageFrame, global);
			break;
		}
		Range().Clamp(r);
		return r;
	}

	void	SAttributeStorage::ConvertBounds(s32 type, s32 semantic, SAttributeValue &min, SAttributeValue &max, bool toStorage)
	{
		SLaneSides	sides = {};
		ConvertBoundLanes(ConversionSemantic(type, semantic), toStorage, KindOf(type) == Kind_Int, min, max, sides);
	}

	SAttributeValue	SAttributeStorage::StoredDefault(s32 type, s32 semantic, const SAttributeValue &value)
	{
		const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
		SAttributeValue			r = value;
		switch (KindOf(type))
		{
		case Kind_Bool:
			break;
		case Kind_Orientation:
		{
			const CFloat3	angles = CCoordinateFrame::EulerAnglesFromQuaternion(CQuaternion(r.m_Float[0], r.m_Float[1], r.m_Float[2], r.m_Float[3]), global);
			const CFloat3	stored = CCoordinateFrame::TransposeVector(global, kStorageFrame, angles);
			return SAttributeValue::Floats(stored.x(), stored.y(), stored.z(), 0.0f);
		}
		case Kind_Float:
			ConvertFloats(r, ConversionSemantic(type, semantic), global, kStorageFrame);
			break;
		case Kind_Int:
			ConvertInts(r, ConversionSemantic(type, semantic), global, kStorageFrame);
			break;
		}
		return r;
	}

	//----------------------------------------------------------------------------
	// The declaration's values.

	SAttributeStorage	CDecl::_Storage() const
	{
		SAttributeStorage	s;
		s.m_Type = m_ExportedType;
		s.m_Semantic = m_Semantic;
		s.m_HasMin = m_HasMin;
		s.m_HasMax = m_HasMax;
		switch (KindOf(m_ExportedType))
		{
		case Kind_Bool:
			for (u32 i = 0; i < 4; ++i)
				s.m_Default.m_Bytes[i] = m_DefaultB[i] ? 1 : 0;
			break;
		case Kind_Int:
			s.m_Default = SAttributeValue::Ints(m_DefaultI);
			s.m_Min = SAttributeValue::Ints(m_MinI);
			s.m_Max = SAttributeValue::Ints(m_MaxI);
			break;
		default:
			s.m_Default = SAttributeValue::Floats(m_DefaultF);
			s.m_Min = SAttributeValue::Floats(m_MinF);
			s.m_Max = SAttributeValue::Floats(m_MaxF);
			break;
		}
		return s;
	}

	SAttributeRange	CDecl::GetRange() const { return _Storage().Range(); }
	SAttributeValue	CDecl::GetMinValue() const { return GetRange().LowerBound(); }
	SAttributeValue	CDecl::GetMaxValue() const { return GetRange().UpperBound(); }
	void			CDecl::ClampValue(SAttributeValue &value) const { GetRange().Clamp(value); }
	SAttributeValue	CDecl::GetDefaultValue() const { return _Storage().Default(); }

	void	CDecl::SetDefaultValue(const SAttributeValue &value)
	{
		SAttributeValue	v = value;
		ClampValue(v);
		const s32	t = m_ExportedType;
		const s32	s = m_Semantic;
		v = SAttributeStorage::StoredDefault(t, s, v);
		if (t == BaseType_Quaternion)
		{
			const CFloat3	stored(v.m_Float[0], v.m_Float[1], v.m_Float[2]);
			SetField(FieldIndexOf<kO>(), &stored);
			return;
		}
		if (Is3D(s) && (t == BaseType_Float3 || t == BaseType_Int3))
		{
			const bool	scale = s == DataSemantic_3DScale;
			if (t == BaseType_Float3)
			{
				const CFloat3	stored(v.m_Float[0], v.m_Float[1], v.m_Float[2]);
				SetField(scale ? FieldIndexOf<kF3S>() : FieldIndexOf<kF3D>(), &stored);
			}
			else
			{
				const CInt3	stored(v.m_Int[0], v.m_Int[1], v.m_Int[2]);
				SetField(scale ? FieldIndexOf<kI3S>() : FieldIndexOf<kI3D>(), &stored);
			}
			return;
		}
		const bool	color = s == DataSemantic_Color;
		const CBool4	b(v.m_Bytes[0] != 0, v.m_Bytes[1] != 0, v.m_Bytes[2] != 0, v.m_Bytes[3] != 0);
		switch (t)
		{
		case BaseType_Bool:		{ const bool x = b[0]; SetField(FieldIndexOf<kB1>(), &x); break; }
		case BaseType_Bool2:	{ const CBool2 x(b[0], b[1]); SetField(FieldIndexOf<kB2>(), &x); break; }
		case BaseType_Bool3:	{ const CBool3 x(b[0], b[1], b[2]); SetField(FieldIndexOf<kB3>(), &x); break; }
		case BaseType_Bool4:	SetField(FieldIndexOf<kB4>(), &b); break;
		case BaseType_Float:	SetField(FieldIndexOf<kF1>(), &v.m_Float[0]); break;
		case BaseType_Float2:	{ const CFloat2 x(v.m_Float[0], v.m_Float[1]); SetField(FieldIndexOf<kF2>(), &x); break; }
		case BaseType_Float3:	{ const CFloat3 x(v.m_Float[0], v.m_Float[1], v.m_Float[2]); SetField(color ? FieldIndexOf<kF3C>() : FieldIndexOf<kF3>(), &x); break; }
		case BaseType_Float4:	{ const CFloat4 x = v.Float4(); SetField(color ? FieldIndexOf<kF4C>() : FieldIndexOf<kF4>(), &x); break; }
		case BaseType_Int:		SetField(FieldIndexOf<kI1>(), &v.m_Int[0]); break;
		case BaseType_Int2:		{ const CInt2 x(v.m_Int[0], v.m_Int[1]); SetField(FieldIndexOf<kI2>(), &x); break; }
		case BaseType_Int3:		{ const CInt3 x(v.m_Int[0], v.m_Int[1], v.m_Int[2]); SetField(FieldIndexOf<kI3>(), &x); break; }
		case BaseType_Int4:		{ const CInt4 x = v.Int4(); SetField(FieldIndexOf<kI4>(), &x); break; }
		default:				break;		// a type outside the enumeration has no view
		}
	}

	CDecl::EDataSemantic	CDecl::GetDataSemantic() const
	{
		const s32	t = m_ExportedType;
		if (t == BaseType_Quaternion)
			return DataSemantic_3DCoordinate;
		if (Is3D(m_Semantic) && Dimension(t) != 3)
			return DataSemantic_None;
		return m_Semantic;
	}
}
