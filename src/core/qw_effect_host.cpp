/*
 * Two atomic pointers, stored with release order and loaded with acquire, so that a thread that
 * sees a pointer also sees the object as it was when handed over.
 */
#include "qw_effect_host.h"

#include <atomic>

namespace Flarewisp
{
	namespace QWEffectHost
	{
		namespace
		{
			std::atomic<QWScene*>					g_Scene{ nullptr };
			std::atomic<const QWProjectSettings*>	g_Settings{ nullptr };
		}

		QWScene	*Scene() { return g_Scene.load(std::memory_order_acquire); }
		const QWProjectSettings	*ProjectSettings() { return g_Settings.load(std::memory_order_acquire); }

		void	Set(QWScene *scene, const QWProjectSettings *settings)
		{
			g_Scene.store(scene, std::memory_order_release);
			g_Settings.store(settings, std::memory_order_release);
		}
	}
}
