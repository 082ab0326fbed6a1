// The debug functions: messages and draws handed to the host scene.
//
// The hooks get the argument views as the VM built them; which lanes count
// (those whose condition is true) is the host's business. A host that
// implements the hooks is entered from every evaluating worker at once.
#include "ps_scripts_cpu_debug_effect.h"
#include "ps_mediums.h"
#include "ps_particle_scene.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "cp_value_types.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// The scene a draw may reach: present, with its draw flag set.
				IParticleScene	*DrawScene(const CParticleContextScene *scene)
				{
					// The flag is read again at each draw, so a host can switch drawing on or off
					// between calls.
					if (scene == nullptr || scene->m_Scene == nullptr || !scene->m_Scene->DebugDrawEnabled())
						return nullptr;
					return scene->m_Scene;
				}
			}

			// The scene is reached through the medium's collection, not through a scene context,
			// and the draw flag is not consulted: messages still arrive with debug drawing off.
			// The level is a template argument, so each script function binds to its own
			// instantiation and no level is passed at run time. A break anywhere in the chain from
			// context to scene drops the message.
			template<u32 _Level>
			void	_FnDebugMessage(const TStridedMemoryView<const s32> &condition, s32 messageID, CParticleEvaluationContext *context)
			{
				if (context == nullptr || context->m_Medium == nullptr)
					return;
				const CParticleMediumCollection	*collection = context->m_Medium->Collection();
				IParticleScene	*scene = collection != nullptr ? collection->Scene() : nullptr;
				if (scene != nullptr)
					scene->OnDebugMessage(_Level, messageID, context, condition);
			}

			// Makes the same test as DrawScene, so a script that gets false here can skip
			// preparing draws that would be dropped anyway.
			bool	_FnDebugEnabled(CParticleContextScene *scene)
			{
				return scene != nullptr && scene->m_Scene != nullptr && scene->m_Scene->DebugDrawEnabled();
			}

			// The value arrives as a view of bytes whatever its type, and _TypeID is passed on so
			// that the host knows how to read it. For BaseType_Float3, each lane's bytes are three
			// floats.
			template<u32 _TypeID>
			void	_FnDebugDrawValue(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const u8> &value,
									  const TStridedMemoryView<const CFloat3> &position, const TStridedMemoryView<const float> &size,
									  const TStridedMemoryView<const CFloat4> &color, const TStridedMemoryView<const CFloat2> &offset,
									  s32 flags, CParticleContextScene *scene)
			{
				if (IParticleScene *s = DrawScene(scene))
					s->DebugDrawValue(condition, value, position, size, color, offset, flags, _TypeID);
			}

			// Unlike the value draw this needs no type argument, as both ends are always CFloat3
			// positions, each with its own colour.
			void	_FnDebugDrawLine(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const CFloat3> &start,
									 const TStridedMemoryView<const CFloat3> &end, const TStridedMemoryView<const CFloat4> &startColor,
									 const TStridedMemoryView<const CFloat4> &endColor, CParticleContextScene *scene)
			{
				if (IParticleScene *s = DrawScene(scene))
					s->DebugDrawLine(condition, start, end, startColor, endColor);
			}

			// The table of debug functions takes the addresses of these templates from another
			// source file, where the bodies are not visible. A level bound there without an
			// instantiation here fails at link time.
			template void	_FnDebugMessage<IParticleScene::DebugCheck_Info>(const TStridedMemoryView<const s32> &, s32, CParticleEvaluationContext *);
			template void	_FnDebugMessage<IParticleScene::DebugCheck_Warning>(const TStridedMemoryView<const s32> &, s32, CParticleEvaluationContext *);
			template void	_FnDebugMessage<IParticleScene::DebugCheck_Error>(const TStridedMemoryView<const s32> &, s32, CParticleEvaluationContext *);
			template void	_FnDebugMessage<IParticleScene::DebugCheck_Assert>(const TStridedMemoryView<const s32> &, s32, CParticleEvaluationContext *);

#define QW_DRAW_VALUE_FORM(type)																								\
			template void	_FnDebugDrawValue<type>(const TStridedMemoryView<const s32> &, const TStridedMemoryView<const u8> &,		\
													const TStridedMemoryView<const CFloat3> &, const TStridedMemoryView<const float> &,	\
													const TStridedMemoryView<const CFloat4> &, const TStridedMemoryView<const CFloat2> &, s32, CParticleContextScene *);
			// These eight types match the drawValue entries of the debug table one for one; a type
			// added to one place must be added to the other.
			QW_DRAW_VALUE_FORM(BaseType_Int)
			QW_DRAW_VALUE_FORM(BaseType_Int2)
			QW_DRAW_VALUE_FORM(BaseType_Int3)
			QW_DRAW_VALUE_FORM(BaseType_Int4)
			QW_DRAW_VALUE_FORM(BaseType_Float)
			QW_DRAW_VALUE_FORM(BaseType_Float2)
			QW_DRAW_VALUE_FORM(BaseType_Float3)
			QW_DRAW_VALUE_FORM(BaseType_Float4)
#undef QW_DRAW_VALUE_FORM
		}
	}
}
