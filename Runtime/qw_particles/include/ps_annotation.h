// CAnnotation: an editor sticky note that authors attach to objects of their
// effect files (timelines, curve and event-stream descriptors, bake
// configurations carry them in an "Annotations" array). The runtime only
// stores annotations with their file; it reads nothing from them.
//
// Scale is a size exponent: RelativeScale() = 2^(Scale / 2), clamped to
// 0.25-4 whatever the stored value (files may hold values beyond the field's
// -4..4 range). Size is the unscaled size; ScaledSize is what the editor
// displays. Color applies only to a "Custom" post-it (its state is 2,
// not applicable, for every other type).
#pragma once

#include "hbo_declaration.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CAnnotation : public HBO::TBaseObjectConstructor<CAnnotation>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CAnnotation);
	public:
		enum EPostItType : u32 { PostIt_Yellow = 0, PostIt_Red, PostIt_Green, PostIt_Blue, PostIt_Orange, PostIt_Custom };

		CAnnotation();
		~CAnnotation() override;

		float		RelativeScale() const;
		CFloat3		ScaledSize() const;
		// Stores `displayed` / RelativeScale() in Size through the field setter
		// (its callbacks run); false, and nothing changes, when that is the
		// stored Size already.
		bool		SetScaledSize(const CFloat3 &displayed);

		u32			_ColorState() const { return m_PostItType == PostIt_Custom ? 0u : 2u; }

		// Saved fields, in declaration order.
		CStringLocalized	m_Title;
		CStringLocalized	m_Description;
		s32					m_Scale = 0;
		u32					m_PostItType = PostIt_Yellow;
		CFloat4				m_Color = CFloat4(0.0f);
		CUint4				m_InternalKey = CUint4(0u);
		CFloat3				m_Position = CFloat3(0.0f);
		CFloat3				m_Size = CFloat3(0.0f);

	private:
		bool		_IsColorIgnored() { return _ColorState() != 0; }
	};
	typedef TRefPtr<CAnnotation>	PAnnotation;
}
