// Stand-in page until the application is built: proves that the page loads and that a command
// reaches the back end over whichever channel this window has.
async function invoke(command, args) {
  const handler = window.webkit?.messageHandlers?.quarnel;
  if (handler) {
    const answer = await handler.postMessage({ command, args });
    if (answer.ok) return answer.value;
    throw answer.value;
  }
  const response = await fetch(`/ipc/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args)
  });
  const value = await response.json();
  if (!response.ok) throw value;
  return value;
}

const status = document.getElementById('status');
invoke('greet', { name: 'Quarnel' })
  .then((greeting) => {
    status.textContent = greeting.message;
    document.documentElement.dataset.ready = 'true';
  })
  .catch((error) => {
    status.textContent = `The back end did not answer: ${JSON.stringify(error)}`;
  });
