// The declarations of what an effect exports to its host: value attributes
// (a colour, a size, a trigger the game sets per instance) and attribute
// samplers (an image, a shape, an audio spectrum the game substitutes).
//
// CParticleAttributeDeclarationAbstract holds what both share: the exported
// name (interned as ExportedNameId() after every link and name change), the
// category, the description, IsPrivate and Pinned (a pinned declaration stays
// in the effect's list when no layer uses it any more).
//
// CParticleAttributeDeclaration keeps seven value storages (float default,
// minimum and maximum, integer default, minimum and maximum, bool default),
// shown through many field views, one per type, width and semantic; each view
// is the leading components of its storage, so writing "DefaultValueF2" over
// a stored (5, 6, 7, 8) leaves (1, 2, 7, 8). Files carry only the seven full
// views (DefaultValueF4, DefaultValueI4, DefaultValueB4, MinValueF4,
// MinValueI4, MaxValueF4, MaxValueI4); the narrower views are read when
// present, never written. FieldState(index) says which fields apply to the
// declaration's type: 0 applies, 1 applies but inactive, 2 does not apply.
//
// Values at run time are 16-byte blocks (SAttributeValue) typed by
// ExportedType, an EBaseTypeID: floats and integers one 32-bit lane per
// component, bools one byte per component (0x00 / 0xFF) in the first four
// bytes, an orientation a quaternion (x, y, z, w) in the global coordinate
// frame. Declarations store coordinates, scales and Euler angles in frame 0;
// GetDefaultValue / GetMinValue / GetMaxValue convert them into the global
// frame, SetDefaultValue converts back (SAttributeStorage: the graph front
// end and the baker's attribute export convert the same way). Ranges are
// never empty: with both bounds set the range is [min(Min, Max), max(Max,
// Min)] lane by lane.
//
// CParticleAttributeSamplerDeclaration names a sampler kind and links the
// resource descriptor an instance uses unless the game overrides it.
//
// Values read from files are outside input: an ExportedType or Semantic
// outside its enumeration yields a result without conversion, never an
// out-of-table read. No locks: the value operations only read the declaration
// and the global frame, so several threads may use a declaration nobody edits.
#pragma once

#include "ps_samplers_resource_desc.h"

#include "hbo_declaration.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_string_localized.h"
#include "kr_containers_small_array.h"
#include "mt_vector.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	// One attribute value: four 32-bit lanes.
	struct alignas(16) SAttributeValue
	{
		union
		{
			float	m_Float[4];
			s32		m_Int[4];
			u32		m_Word[4];
			u8		m_Bytes[16];
		};

		SAttributeValue() : m_Word{ 0, 0, 0, 0 } {}
		static SAttributeValue	Floats(float x, float y = 0.0f, float z = 0.0f, float w = 0.0f) { SAttributeValue v; v.m_Float[0] = x; v.m_Float[1] = y; v.m_Float[2] = z; v.m_Float[3] = w; return v; }
		static SAttributeValue	Ints(s32 x, s32 y = 0, s32 z = 0, s32 w = 0) { SAttributeValue v; v.m_Int[0] = x; v.m_Int[1] = y; v.m_Int[2] = z; v.m_Int[3] = w; return v; }
		// The four lanes from and as the declarations' value storages.
		static SAttributeValue	Floats(const CFloat4 &v) { return Floats(v.x(), v.y(), v.z(), v.w()); }
		static SAttributeValue	Ints(const CInt4 &v) { return Ints(v.x(), v.y(), v.z(), v.w()); }
		CFloat4					Float4() const { return CFloat4(m_Float[0], m_Float[1], m_Float[2], m_Float[3]); }
		CInt4					Int4() const { return CInt4(m_Int[0], m_Int[1], m_Int[2], m_Int[3]); }
		bool	operator==(const SAttributeValue &o) const { return m_Word[0] == o.m_Word[0] && m_Word[1] == o.m_Word[1] && m_Word[2] == o.m_Word[2] && m_Word[3] == o.m_Word[3]; }
	};
	static_assert(sizeof(SAttributeValue) == 16);

	// The range of a value attribute of `m_Type` (an EBaseTypeID) and
	// `m_Semantic` (CParticleAttributeDeclaration::EDataSemantic), its bounds
	// already in the runtime's frame and applying as `m_HasMin` and `m_HasMax`
	// say (a lane without a bound on a side that applies holds the infinity
	// or the integer limit of that side: SAttributeStorage::Range).
	struct SAttributeRange
	{
		s32				m_Type = 0;
		s32				m_Semantic = 0;
		bool			m_HasMin = false;
		bool			m_HasMax = false;
		SAttributeValue	m_Min;
		SAttributeValue	m_Max;

		// The effective bounds: bools false and true, colours within [0, 1] in
		// alpha and non-negative, reversed bounds never an empty range.
		SAttributeValue	LowerBound() const;
		SAttributeValue	UpperBound() const;
		// Bools normalised, an orientation left as it is, a colour always
		// clamped, other values by the bounds that are set.
		void			Clamp(SAttributeValue &value) const;
	};

	// A value attribute's default and bounds as declarations store them, in
	// frame 0 (coordinates and scales; an orientation's default as Euler
	// angles in radians, its bounds as coordinates), the bounds applying as
	// `m_HasMin` and `m_HasMax` say; floats for the float types and the
	// orientation, integers otherwise, bytes for the bools. The declaration's
	// value operations, the graph front end (the default and range it
	// compiles into a layer) and the baker's attribute export (which stores
	// what the layers compiled) convert through these, so that a layer played
	// from its source and its bake's attribute list agree.
	//
	// A conversion permutes the first three lanes of a 3D coordinate or scale
	// (and negates coordinate components where the frames' axes point the
	// other way); the fourth lane and other semantics stay as they are.
	// Where a component is negated its bounds change sides: the negated
	// minimum bounds it from above, so a lone minimum (depth >= 0) stays on
	// the side it meant.
	struct SAttributeStorage
	{
		s32				m_Type = 0;
		s32				m_Semantic = 0;
		bool			m_HasMin = false;
		bool			m_HasMax = false;
		SAttributeValue	m_Default;
		SAttributeValue	m_Min;
		SAttributeValue	m_Max;

		// The range in the global frame. When a negated component turns a
		// lone bound into one of the other side, both sides apply, the lanes
		// without a bound on a side at that side's infinity (integer limit).
		SAttributeRange	Range() const;
		// The default in the global frame: clamped to Range(), bools
		// normalised, an orientation its quaternion (not clamped).
		SAttributeValue	Default() const;

		// Every lane of both bounds converted into the global frame, or back
		// into frame 0 (`toStorage`), a negated component's minimum and
		// maximum exchanged: the exact inverse of each other, what the lanes
		// hold on the side that does not apply included.
		static void				ConvertBounds(s32 type, s32 semantic, SAttributeValue &min, SAttributeValue &max, bool toStorage);
		// A default in the global frame (an orientation's quaternion) as it
		// is stored (its Euler angles, the fourth lane 0), unclamped; bools
		// as they are.
		static SAttributeValue	StoredDefault(s32 type, s32 semantic, const SAttributeValue &value);
	};

	class CParticleAttributeDeclarationAbstract : public HBO::TBaseObjectConstructor<CParticleAttributeDeclarationAbstract>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleAttributeDeclarationAbstract);
	public:
		CParticleAttributeDeclarationAbstract();
		~CParticleAttributeDeclarationAbstract() override;

		// The base link, then the name id.
		bool			VirtualLink() override;
		// True for sampler declarations. Asserts on a plain abstract object.
		virtual bool	IsSampler() const;

		CStringId		ExportedNameId() const { return m_ExportedNameId; }

		// One compiled layer's declaration of the name: what declares it (a
		// sampler's default descriptor; null for values), the objects the
		// compile located it at (the layer node first) and the editor's data.
		struct SUsageRecord
		{
			const CBaseObject	*m_Declarer = nullptr;		// not held
			TSmallArray<u64, 3>	m_Origins;					// object pointers
			u32					m_EditorWord0 = 0;
			u64					m_EditorValue = 0;
			u32					m_EditorWord1 = 0;
			u32					m_EditorWord2 = 0;
		};

		CString				m_ExportedName;
		CStringLocalized	m_CategoryName;
		CStringLocalized	m_Description;
		bool				m_IsPrivate = false;
		bool				m_Pinned = false;

		// What the baker's attribute export learnt at the effect's last compile
		// (never saved): how many layers read the name, whether the layers'
		// declarations of it differ (their values; their types too), and one
		// usage record per declaring layer.
		u32							m_UseCount = 0;
		bool						m_DeclarationsDiffer = false;
		bool						m_TypesDiffer = false;
		TArray<SUsageRecord>		m_UsageRecords;

	protected:
		// Change callbacks: tell the referencers (the attribute list) and answer true.
		bool			_NotifyModified();
		bool			_OnExportedNameModified();
		void			_RefreshNameId();

		CStringId			m_ExportedNameId;
	};

	class CParticleAttributeDeclaration : public HBO::TBaseObjectConstructor<CParticleAttributeDeclaration>, public CParticleAttributeDeclarationAbstract
	{
		HBO_DECLARE_CLASS(CParticleAttributeDeclaration);
	public:
		enum EDataSemantic : s32
		{
			DataSemantic_None = 0,
			DataSemantic_3DCoordinate = 1,
			DataSemantic_3DScale = 2,
			DataSemantic_Color = 3,
			DataSemantic_Angle = 4,
			DataSemantic_Visibility = 5,
		};
		enum EEnumDropDownMode : s32 { DropDown_None = 0, DropDown_SingleSelect = 1, DropDown_MultiSelect = 2 };

		CParticleAttributeDeclaration();
		~CParticleAttributeDeclaration() override;

		bool			IsSampler() const override { return false; }

		// The range in the runtime's frame, as SAttributeStorage::Range gives
		// it: where the frame negates a component, a lone bound of the
		// declaration bounds that lane from the other side, so which lanes
		// a side bounds is read lane by lane (a lane without a bound on a
		// side that applies holds that side's infinity or integer limit).
		SAttributeRange	GetRange() const;
		// Effective bounds and default in the runtime's representation.
		SAttributeValue	GetMinValue() const;
		SAttributeValue	GetMaxValue() const;
		SAttributeValue	GetDefaultValue() const;
		// Brings `value` into the declaration's range (bools normalised, an
		// orientation left as it is).
		void			ClampValue(SAttributeValue &value) const;
		// The inverse of GetDefaultValue: clamps, converts back to frame 0 and
		// stores through the field view of the type (through SetField).
		void			SetDefaultValue(const SAttributeValue &value);
		EDataSemantic	GetDataSemantic() const;

		// 0 applies, 1 applies but inactive, 2 does not apply; 0 for fields
		// without a rule (inherited ones included) and unknown indices.
		u32				FieldState(u32 index) const;

		// Saved fields.
		EBaseTypeID			m_ExportedType = BaseType_Float;
		EDataSemantic		m_Semantic = DataSemantic_None;
		EEnumDropDownMode	m_DropDownMode = DropDown_None;
		bool				m_UseSlider = false;
		bool				m_HasMin = false;
		bool				m_HasMax = false;
		bool				m_OneShotTrigger = false;
		HBO::TFieldArray<CString>	m_EnumList;

		// The value storages behind the views.
		CFloat4				m_DefaultF = CFloat4(0.0f);
		CFloat4				m_MinF = CFloat4(0.0f);
		CFloat4				m_MaxF = CFloat4(1.0f);
		CInt4				m_DefaultI = CInt4(0);
		CInt4				m_MinI = CInt4(0);
		CInt4				m_MaxI = CInt4(100);
		CBool4				m_DefaultB = CBool4(false);

		// Field-state rules of the main fields and of the view at `view` of the view table.
		u32				_SemanticState() const;
		u32				_DropDownModeState() const;
		u32				_LimitsState() const;
		u32				_OneShotTriggerState() const;
		u32				_EnumListState() const;
		u32				_ViewState(u32 view) const;

	private:
		SAttributeStorage	_Storage() const;
		template<u32 (CParticleAttributeDeclaration::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != 0; }
		template<u32 _View>
		bool			_IsViewIgnored() { return _ViewState(_View) != 0; }
		template<u32 _View>
		static void		_AddView(HBO::CClassDefinition *def, CParticleAttributeDeclaration *p);
		template<u32... _Views>
		static void		_AddViews(HBO::CClassDefinition *def, CParticleAttributeDeclaration *p, std::integer_sequence<u32, _Views...>);
	};

	class CParticleAttributeSamplerDeclaration : public HBO::TBaseObjectConstructor<CParticleAttributeSamplerDeclaration>, public CParticleAttributeDeclarationAbstract
	{
		HBO_DECLARE_CLASS(CParticleAttributeSamplerDeclaration);
	public:
		// Values 1 to 10 are those of SParticleDeclaration::SSampler::ESamplerType.
		enum ESamplerType : s32
		{
			SamplerType_None = 0,
			SamplerType_AnimTrack, SamplerType_Audio, SamplerType_Curve, SamplerType_EventStream, SamplerType_Geometry,
			SamplerType_Image, SamplerType_ImageAtlas, SamplerType_Grid, SamplerType_Text, SamplerType_VectorField,
		};

		CParticleAttributeSamplerDeclaration();
		~CParticleAttributeSamplerDeclaration() override;

		bool			IsSampler() const override { return true; }

		// The linked default's sampler descriptor; a shared empty reference
		// without a linked default.
		const PParticleSamplerDescriptor	&GetDefaultSamplerDescriptor() const;

		// Sampler type <-> the script compiler's sampler type id (14 to 23); 0
		// for anything else.
		static u32		SamplerTypeToScriptType(s32 samplerType);
		static s32		ScriptTypeToSamplerType(u32 scriptType);
		u32				GetScriptType() const { return SamplerTypeToScriptType(m_ExportedType); }

		ESamplerType	m_ExportedType = SamplerType_None;
		HBO::TClassLink<CResourceDescriptor>	m_AttribSamplerDefaultValue;
		u32				m_UsageFlags = 0;
	};

	typedef TRefPtr<CParticleAttributeDeclarationAbstract>	PParticleAttributeDeclarationAbstract;
	typedef TRefPtr<CParticleAttributeDeclaration>			PParticleAttributeDeclaration;
	typedef TRefPtr<CParticleAttributeSamplerDeclaration>	PParticleAttributeSamplerDeclaration;
}
