// The value attribute declaration's class definition: its main fields, the
// value views over the seven storages, and the field-state rules that say
// which of them apply to the declaration's type, semantic and drop-down mode.
//
// The views are declared from one table so that each keeps its storage,
// width, semantic code and rule side by side. Every view declares the
// storage's construction value as its default: objects created through a
// handler get every field's default, and a text file lacking a saved view
// resets it to that default, so the defaults must agree with the storages.
#include "ps_attributes.h"

#include "hbo_class_definition.h"

#include <utility>

namespace Flarewisp
{
	typedef CParticleAttributeDeclaration	CDecl;

	namespace
	{
		enum EViewStorage : u8 { Store_DefF, Store_MinF, Store_MaxF, Store_DefI, Store_MinI, Store_MaxI, Store_DefB };
		enum EViewValue : u8 { Value_F1, Value_F2, Value_F3, Value_F4, Value_I1, Value_I2, Value_I3, Value_I4, Value_B1, Value_B2, Value_B3, Value_B4 };
		enum EViewRule : u8 { Rule_Default, Rule_Min, Rule_Max };
		enum ESemanticMatch : u8
		{
			Match_Any,			// any semantic
			Match_Not3D,		// neither 3D_Coordinate nor 3D_Scale
			Match_Not3DColor,	// none of 3D_Coordinate, 3D_Scale, Color
			Match_NotColor,
			Match_Coordinate,
			Match_Scale,
			Match_Color,
		};

		struct SViewDecl
		{
			const char		*m_Name;
			EViewStorage	m_Storage;
			EViewValue		m_Value;
			EViewRule		m_Rule;
			EBaseTypeID		m_Type;
			ESemanticMatch	m_Semantic;
			bool			m_NeedsNoDropDown;	// int minimum and maximum: only without a drop-down
			s32				m_SemanticCode;		// 0: none
			bool			m_Saved;
		};

		constexpr SViewDecl	kViews[] =
		{
			{ "DefaultValueF1",  Store_DefF, Value_F1, Rule_Default, BaseType_Float,  Match_Any, false, 0, false },
			{ "DefaultValueF2",  Store_DefF, Value_F2, Rule_Default, BaseType_Float2, Match_Any, false, 0, false },
			{ "DefaultValueF3",  Store_DefF, Value_F3, Rule_Default, BaseType_Float3, Match_Not3DColor, false, 0, false },
			{ "DefaultValueF3C", Store_DefF, Value_F3, Rule_Default, BaseType_Float3, Match_Color, false, 18, false },
			{ "DefaultValueF3D", Store_DefF, Value_F3, Rule_Default, BaseType_Float3, Match_Coordinate, false, 20, false },
			{ "DefaultValueF3S", Store_DefF, Value_F3, Rule_Default, BaseType_Float3, Match_Scale, false, 22, false },
			{ "DefaultValueF4",  Store_DefF, Value_F4, Rule_Default, BaseType_Float4, Match_NotColor, false, 0, true },
			{ "DefaultValueF4C", Store_DefF, Value_F4, Rule_Default, BaseType_Float4, Match_Color, false, 18, false },
			{ "DefaultValueI1",  Store_DefI, Value_I1, Rule_Default, BaseType_Int,    Match_Any, false, 0, false },
			{ "DefaultValueI2",  Store_DefI, Value_I2, Rule_Default, BaseType_Int2,   Match_Any, false, 0, false },
			{ "DefaultValueI3",  Store_DefI, Value_I3, Rule_Default, BaseType_Int3,   Match_Not3D, false, 0, false },
			{ "DefaultValueI3D", Store_DefI, Value_I3, Rule_Default, BaseType_Int3,   Match_Coordinate, false, 20, false },
			{ "DefaultValueI3S", Store_DefI, Value_I3, Rule_Default, BaseType_Int3,   Match_Scale, false, 22, false },
			{ "DefaultValueI4",  Store_DefI, Value_I4, Rule_Default, BaseType_Int4,   Match_Any, false, 0, true },
			{ "DefaultValueB1",  Store_DefB, Value_B1, Rule_Default, BaseType_Bool,   Match_Any, false, 0, false },
			{ "DefaultValueB2",  Store_DefB, Value_B2, Rule_Default, BaseType_Bool2,  Match_Any, false, 0, false },
			{ "DefaultValueB3",  Store_DefB, Value_B3, Rule_Default, BaseType_Bool3,  Match_Any, false, 0, false },
			{ "DefaultValueB4",  Store_DefB, Value_B4, Rule_Default, BaseType_Bool4,  Match_Any, false, 0, true },
			{ "DefaultValueO",   Store_DefF, Value_F3, Rule_Default, BaseType_Quaternion, Match_Any, false, 20, false },

			{ "MinValueF1",  Store_MinF, Value_F1, Rule_Min, BaseType_Float,  Match_Any, false, 0, false },
			{ "MinValueF2",  Store_MinF, Value_F2, Rule_Min, BaseType_Float2, Match_Any, false, 0, false },
			{ "MinValueF3",  Store_MinF, Value_F3, Rule_Min, BaseType_Float3, Match_Not3D, false, 0, false },
			{ "MinValueF3D", Store_MinF, Value_F3, Rule_Min, BaseType_Float3, Match_Coordinate, false, 20, false },
			{ "MinValueF3S", Store_MinF, Value_F3, Rule_Min, BaseType_Float3, Match_Scale, false, 22, false },
			{ "MinValueF4",  Store_MinF, Value_F4, Rule_Min, BaseType_Float4, Match_Any, false, 0, true },
			{ "MinValueI1",  Store_MinI, Value_I1, Rule_Min, BaseType_Int,    Match_Any, true, 0, false },
			{ "MinValueI2",  Store_MinI, Value_I2, Rule_Min, BaseType_Int2,   Match_Any, false, 0, false },
			{ "MinValueI3",  Store_MinI, Value_I3, Rule_Min, BaseType_Int3,   Match_Not3D, false, 0, false },
			{ "MinValueI3D", Store_MinI, Value_I3, Rule_Min, BaseType_Int3,   Match_Coordinate, false, 20, false },
			{ "MinValueI3S", Store_MinI, Value_I3, Rule_Min, BaseType_Int3,   Match_Scale, false, 22, false },
			{ "MinValueI4",  Store_MinI, Value_I4, Rule_Min, BaseType_Int4,   Match_Any, false, 0, true },

			{ "MaxValueF1",  Store_MaxF, Value_F1, Rule_Max, BaseType_Float,  Match_Any, false, 0, false },
			{ "MaxValueF2",  Store_MaxF, Value_F2, Rule_Max, BaseType_Float2, Match_Any, false, 0, false },
			{ "MaxValueF3",  Store_MaxF, Value_F3, Rule_Max, BaseType_Float3, Match_Not3D, false, 0, false },
			{ "MaxValueF3D", Store_MaxF, Value_F3, Rule_Max, BaseType_Float3, Match_Coordinate, false, 20, false },
			{ "MaxValueF3S", Store_MaxF, Value_F3, Rule_Max, BaseType_Float3, Match_Scale, false, 22, false },
			{ "MaxValueF4",  Store_MaxF, Value_F4, Rule_Max, BaseType_Float4, Match_Any, false, 0, true },
			{ "MaxValueI1",  Store_MaxI, Value_I1, Rule_Max, BaseType_Int,    Match_Any, true, 0, false },
			{ "MaxValueI2",  Store_MaxI, Value_I2, Rule_Max, BaseType_Int2,   Match_Any, false, 0, false },
			{ "MaxValueI3",  Store_MaxI, Value_I3, Rule_Max, BaseType_Int3,   Match_Not3D, false, 0, false },
			{ "MaxValueI3D", Store_MaxI, Value_I3, Rule_Max, BaseType_Int3,   Match_Coordinate, false, 20, false },
			{ "MaxValueI3S", Store_MaxI, Value_I3, Rule_Max, BaseType_Int3,   Match_Scale, false, 22, false },
			{ "MaxValueI4",  Store_MaxI, Value_I4, Rule_Max, BaseType_Int4,   Match_Any, false, 0, true },
		};
		constexpr u32	kViewCount = sizeof(kViews) / sizeof(kViews[0]);
		static_assert(kViewCount == 43);

		// Own fields: seven main fields, the views, then EnumList.
		constexpr u32	kFirstView = 7;
		constexpr u32	kEnumList = kFirstView + kViewCount;

		// Called while the prototype is built (see HBO_PROTOTYPE_ACCESS).
		HBO_PROTOTYPE_ACCESS void	*ViewStorage(CDecl *p, EViewStorage storage)
		{
			switch (storage)
			{
			case Store_DefF:	return &p->m_DefaultF;
			case Store_MinF:	return &p->m_MinF;
			case Store_MaxF:	return &p->m_MaxF;
			case Store_DefI:	return &p->m_DefaultI;
			case Store_MinI:	return &p->m_MinI;
			case Store_MaxI:	return &p->m_MaxI;
			case Store_DefB:	return &p->m_DefaultB;
			}
			return nullptr;
		}

		// The construction value of a storage's lanes.
		float	FloatFill(EViewStorage storage) { return storage == Store_MaxF ? 1.0f : 0.0f; }
		s32		IntFill(EViewStorage storage) { return storage == Store_MaxI ? 100 : 0; }

		template<typename T, typename V>
		void	AddViewField(HBO::CClassDefinition *def, const char *name, void *storage, const V &fill, const HBO::SFieldProperties &props)
		{
			// The view is the leading components of its storage.
			def->AddField(name, *static_cast<T*>(storage), HBO::FieldProp_Default<T>(T(fill)) | HBO::TFieldDesc<T>(props));
		}

		bool	SemanticMatches(ESemanticMatch match, s32 s)
		{
			const bool	is3D = s == CDecl::DataSemantic_3DCoordinate || s == CDecl::DataSemantic_3DScale;
			switch (match)
			{
			case Match_Any:			return true;
			case Match_Not3D:		return !is3D;
			case Match_Not3DColor:	return !is3D && s != CDecl::DataSemantic_Color;
			case Match_NotColor:	return s != CDecl::DataSemantic_Color;
			case Match_Coordinate:	return s == CDecl::DataSemantic_3DCoordinate;
			case Match_Scale:		return s == CDecl::DataSemantic_3DScale;
			case Match_Color:		return s == CDecl::DataSemantic_Color;
			}
			return false;
		}

		bool	IsBoolType(s32 t) { return t >= BaseType_Bool && t <= BaseType_Bool4; }
	}

	template<u32 _View>
	HBO_PROTOTYPE_ACCESS void	CDecl::_AddView(HBO::CClassDefinition *def, CDecl *p)
	{
		constexpr SViewDecl	v = kViews[_View];
		HBO::SFieldProperties	props = HBO::FieldProp_IsIgnored(&CDecl::_IsViewIgnored<_View>) | HBO::FieldProp_OnModified(&CDecl::_NotifyModified);
		if (v.m_SemanticCode != 0)
			props = props | HBO::FieldProp_Semantic(v.m_SemanticCode);
		if (!v.m_Saved)
			props = props | HBO::FieldProp_NoSave();
		void			*storage = ViewStorage(p, v.m_Storage);
		const float		f = FloatFill(v.m_Storage);
		const s32		i = IntFill(v.m_Storage);
		switch (v.m_Value)
		{
		case Value_F1:	AddViewField<float>(def, v.m_Name, storage, f, props); break;
		case Value_F2:	AddViewField<CFloat2>(def, v.m_Name, storage, f, props); break;
		case Value_F3:	AddViewField<CFloat3>(def, v.m_Name, storage, f, props); break;
		case Value_F4:	AddViewField<CFloat4>(def, v.m_Name, storage, f, props); break;
		case Value_I1:	AddViewField<s32>(def, v.m_Name, storage, i, props); break;
		case Value_I2:	AddViewField<CInt2>(def, v.m_Name, storage, i, props); break;
		case Value_I3:	AddViewField<CInt3>(def, v.m_Name, storage, i, props); break;
		case Value_I4:	AddViewField<CInt4>(def, v.m_Name, storage, i, props); break;
		case Value_B1:	AddViewField<bool>(def, v.m_Name, storage, false, props); break;
		case Value_B2:	AddViewField<CBool2>(def, v.m_Name, storage, false, props); break;
		case Value_B3:	AddViewField<CBool3>(def, v.m_Name, storage, false, props); break;
		case Value_B4:	AddViewField<CBool4>(def, v.m_Name, storage, false, props); break;
		}
	}

	template<u32... _Views>
	HBO_PROTOTYPE_ACCESS void	CDecl::_AddViews(HBO::CClassDefinition *def, CDecl *p, std::integer_sequence<u32, _Views...>)
	{
		(_AddView<_Views>(def, p), ...);
	}

	CParticleAttributeDeclaration::CParticleAttributeDeclaration() {}
	CParticleAttributeDeclaration::~CParticleAttributeDeclaration() {}

	HBO::CClassDefinition	*CDecl::BuildClassDefinition(CDecl *p)
	{
		typedef CDecl	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleAttributeDeclaration");
		if (def == nullptr)
			return nullptr;
		const HBO::SFieldProperties	notify = HBO::FieldProp_OnModified(&C::_NotifyModified);
		HBO::TFieldDesc<EBaseTypeID>	type = HBO::FieldProp_Default<EBaseTypeID>(BaseType_Float);
		const std::pair<const char*, EBaseTypeID>	kTypes[] =
		{
			{ "float", BaseType_Float }, { "float2", BaseType_Float2 }, { "float3", BaseType_Float3 }, { "float4", BaseType_Float4 },
			{ "int", BaseType_Int }, { "int2", BaseType_Int2 }, { "int3", BaseType_Int3 }, { "int4", BaseType_Int4 },
			{ "bool", BaseType_Bool }, { "bool2", BaseType_Bool2 }, { "bool3", BaseType_Bool3 }, { "bool4", BaseType_Bool4 },
			{ "orientation", BaseType_Quaternion },
		};
		for (const auto &t : kTypes)
			type = type | HBO::FieldProp_EnumValue<EBaseTypeID>(t.first, t.second);
		HBO::TFieldDesc<EDataSemantic>	semantic = HBO::FieldProp_Default<EDataSemantic>(DataSemantic_None);
		const std::pair<const char*, EDataSemantic>	kSemantics[] =
		{
			{ "None", DataSemantic_None }, { "3D_Coordinate", DataSemantic_3DCoordinate }, { "3D_Scale", DataSemantic_3DScale },
			{ "Color", DataSemantic_Color }, { "Angle", DataSemantic_Angle }, { "Visibility", DataSemantic_Visibility },
		};
		for (const auto &s : kSemantics)
			semantic = semantic | HBO::FieldProp_EnumValue<EDataSemantic>(s.first, s.second);
		HBO::TFieldDesc<EEnumDropDownMode>	dropDown = HBO::FieldProp_Default<EEnumDropDownMode>(DropDown_None) |
			HBO::FieldProp_EnumValue<EEnumDropDownMode>("None", DropDown_None) |
			HBO::FieldProp_EnumValue<EEnumDropDownMode>("SingleSelect", DropDown_SingleSelect) |
			HBO::FieldProp_EnumValue<EEnumDropDownMode>("MultiSelect", DropDown_MultiSelect);
		const HBO::SFieldProperties	limits = notify | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_LimitsState>);

		def->AddField("ExportedType", p->m_ExportedType, type | notify)
			.AddField("Semantic", p->m_Semantic, semantic | notify | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_SemanticState>) |
					  HBO::FieldProp_Description("Specifies the data-semantic of the attribute."))
			.SetCategory("Property")
			.AddField("DropDownMode", p->m_DropDownMode, dropDown | notify | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_DropDownModeState>) |
					  HBO::FieldProp_Description("Controls if the property will be displayed as a drop-down containing a list of values, with either single-selection or multi-selection allowed."))
			.AddField("UseSlider", p->m_UseSlider, HBO::FieldProp_Default<bool>(false) | limits)
			.AddField("HasMin", p->m_HasMin, HBO::FieldProp_Default<bool>(false) | limits)
			.AddField("HasMax", p->m_HasMax, HBO::FieldProp_Default<bool>(false) | limits)
			.AddField("OneShotTrigger", p->m_OneShotTrigger, HBO::FieldProp_Default<bool>(false) | notify | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_OneShotTriggerState>));
		_AddViews(def, p, std::make_integer_sequence<u32, kViewCount>());
		def->AddField("EnumList", p->m_EnumList, notify | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_EnumListState>) |
					  HBO::FieldProp_Description("Values to be displayed in the drop-down when <c>DropDownMode</c> is set to something else than <c>None</c>."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleAttributeDeclaration)

	//----------------------------------------------------------------------------
	// Field states.

	u32		CDecl::_SemanticState() const
	{
		const s32	t = m_ExportedType;
		return t == BaseType_Int3 || t == BaseType_Int4 || t == BaseType_Float3 || t == BaseType_Float4 ? 0u : 2u;
	}

	u32		CDecl::_DropDownModeState() const { return m_ExportedType == BaseType_Int ? 0u : 2u; }

	u32		CDecl::_LimitsState() const
	{
		const s32	t = m_ExportedType;
		if (IsBoolType(t) || t == BaseType_Quaternion || (t == BaseType_Int && m_DropDownMode != DropDown_None))
			return 2;
		return 0;
	}

	u32		CDecl::_OneShotTriggerState() const { return IsBoolType(m_ExportedType) ? 0u : 2u; }

	u32		CDecl::_EnumListState() const { return m_ExportedType == BaseType_Int && m_DropDownMode != DropDown_None ? 0u : 2u; }

	u32		CDecl::_ViewState(u32 view) const
	{
		if (view >= kViewCount)
			return 0;
		const SViewDecl	&v = kViews[view];
		if (m_ExportedType != v.m_Type || !SemanticMatches(v.m_Semantic, m_Semantic))
			return 2;
		if (v.m_NeedsNoDropDown && m_DropDownMode != DropDown_None)
			return 2;
		switch (v.m_Rule)
		{
		case Rule_Default:	return 0;
		case Rule_Min:		return m_HasMin || m_UseSlider ? 0u : 1u;
		case Rule_Max:		return m_HasMax || m_UseSlider ? 0u : 1u;
		}
		return 0;
	}

	u32		CDecl::FieldState(u32 index) const
	{
		const u32	inherited = m_ClassDefinition != nullptr ? m_ClassDefinition->InheritedFieldCount() : 0;
		if (index < inherited)
			return 0;
		const u32	own = index - inherited;
		switch (own)
		{
		case 0:		return 0;
		case 1:		return _SemanticState();
		case 2:		return _DropDownModeState();
		case 3:
		case 4:
		case 5:		return _LimitsState();
		case 6:		return _OneShotTriggerState();
		case kEnumList:	return _EnumListState();
		default:	break;
		}
		return own >= kFirstView && own < kEnumList ? _ViewState(own - kFirstView) : 0;
	}
}
